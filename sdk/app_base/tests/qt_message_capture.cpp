/*
 * Stores Qt messages in two process-wide lists, one for each capture handler, so that a test can
 * compare what different places in a handler chain received. One mutex guards both lists, and
 * readers get copies that later messages cannot change. The second handler forwards to the one it
 * replaced, which InstallSecondCaptureHandler() has to record first.
 */
#include "qt_message_capture.h"

#include <atomic>
#include <mutex>

namespace vell_app_test {
namespace {

// Allocated once and never freed, as are the two lists, so a message logged during static
// destruction still finds them alive.
std::mutex& Mutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

std::vector<QtMessage>& First() {
  static auto* messages = new std::vector<QtMessage>();
  return *messages;
}

std::vector<QtMessage>& Second() {
  static auto* messages = new std::vector<QtMessage>();
  return *messages;
}

std::atomic<QtMessageHandler> second_previous{nullptr};

void Record(std::vector<QtMessage>* list,
            QtMsgType type,
            const QMessageLogContext& context,
            const QString& message) {
  std::lock_guard<std::mutex> lock(Mutex());
  // Qt leaves the file null when a message has no source location; it is stored as an empty
  // string.
  list->push_back(
      {type, message, QString::fromUtf8(context.file ? context.file : ""), context.line});
}

}  // namespace

std::vector<QtMessage> CapturedMessages() {
  std::lock_guard<std::mutex> lock(Mutex());
  return First();
}

std::vector<QtMessage> SecondCapturedMessages() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Second();
}

std::vector<QString> CapturedTexts(QtMsgType type, const QString& needle) {
  std::vector<QString> texts;
  for (const QtMessage& message : CapturedMessages()) {
    if (message.type == type && message.text.contains(needle))
      texts.push_back(message.text);
  }
  return texts;
}

void ClearCapturedMessages() {
  std::lock_guard<std::mutex> lock(Mutex());
  First().clear();
  Second().clear();
}

void CaptureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  Record(&First(), type, context, message);
}

void InstallSecondCaptureHandler() {
  second_previous.store(qInstallMessageHandler(&SecondCaptureHandler));
}

void SecondCaptureHandler(QtMsgType type,
                          const QMessageLogContext& context,
                          const QString& message) {
  // Record() releases the mutex before the message is forwarded. Holding it longer would deadlock
  // when the chain ends in CaptureHandler, which locks the same mutex.
  Record(&Second(), type, context, message);
  if (QtMessageHandler previous = second_previous.load())
    previous(type, context, message);
}

QtMessageHandler CurrentHandler() {
  // Qt reports the installed handler only as the result of installing another, hence the swap.
  QtMessageHandler current = qInstallMessageHandler(nullptr);
  qInstallMessageHandler(current);
  return current;
}

}  // namespace vell_app_test
