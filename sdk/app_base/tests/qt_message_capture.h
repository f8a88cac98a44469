// Test helper: a Qt message handler that records every message (type, text, file, line) it
// receives, from any thread, standing in for a host's own handler.
#ifndef SDK_APP_BASE_TESTS_QT_MESSAGE_CAPTURE_H_
#define SDK_APP_BASE_TESTS_QT_MESSAGE_CAPTURE_H_

#include <QString>
#include <QtGlobal>

#include <vector>

namespace vell_app_test {

struct QtMessage {
  QtMsgType type;
  QString text;
  QString file;
  int line;
};

// Messages received by CaptureHandler (or SecondCaptureHandler) since the last Clear.
std::vector<QtMessage> CapturedMessages();
std::vector<QtMessage> SecondCapturedMessages();
// Texts of the captured messages of `type` that contain `needle`.
std::vector<QString> CapturedTexts(QtMsgType type, const QString& needle);
void ClearCapturedMessages();

// Records into the first list; forwards nothing.
void CaptureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Records into the second list, then forwards to the handler it replaced (set by
// InstallSecondCaptureHandler), like a host handler installed after the library's.
void InstallSecondCaptureHandler();
void SecondCaptureHandler(QtMsgType type,
                          const QMessageLogContext& context,
                          const QString& message);

// The currently installed handler (swapped out and back).
QtMessageHandler CurrentHandler();

}  // namespace vell_app_test

#endif  // SDK_APP_BASE_TESTS_QT_MESSAGE_CAPTURE_H_
