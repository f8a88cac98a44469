#include "app_base/z_base_logger.h"

#include <QObject>
#include <QString>

#include <cstdio>

#include "app_base/remove_expired_log_worker.h"

namespace vell_app {

ZBaseLogger* ZBaseLogger::Instance() {
  static ZBaseLogger* logger = new ZBaseLogger();
  return logger;
}

void ZBaseLogger::Init(int level, int variant) {
  static_cast<void>(variant);
  Shutdown();
  level_.store(debug_.load() ? 1 : level);

  auto* worker = new RemoveExpiredLogWorker();
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();

  // Still inside a later handler's chain: installing again would make that handler forward
  // to us and us to it, for ever.
  if (in_chain_)
    return;
  QtMessageHandler replaced = qInstallMessageHandler(&ZBaseLogger::MessageHandler);
  previous_.store(replaced);
  in_chain_ = true;
}

void ZBaseLogger::Shutdown() {
  if (in_chain_) {
    // Qt has no query for the current handler: swap, and put back one that is not ours.
    QtMessageHandler current = qInstallMessageHandler(previous_.load());
    if (current == &ZBaseLogger::MessageHandler)
      in_chain_ = false;
    else
      qInstallMessageHandler(current);
  }
  level_.store(kDefaultLevel);
}

void ZBaseLogger::MessageHandler(QtMsgType type,
                                 const QMessageLogContext& context,
                                 const QString& message) {
  QString text = message;
  if (context.file && context.file[0] != '\0' && context.line != 0) {
    const QString file = QString::fromUtf8(context.file);
    text = QStringLiteral("[%1:%2] %3")
               .arg(file.mid(file.lastIndexOf(QLatin1Char('/')) + 1))
               .arg(context.line)
               .arg(message);
  }
  QtMessageHandler previous = Instance()->previous_.load();
  if (previous) {
    previous(type, context, text);
    return;
  }
  // Only between our install and the store of what it replaced: Qt's default output.
  std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
}

void InitLogger(int level, int variant) {
  ZBaseLogger::Instance()->Init(level, variant);
}

void ShutdownLogger() {
  ZBaseLogger::Instance()->Shutdown();
}

void StopLogger() {
  ZBaseLogger::Instance()->Shutdown();
}

}  // namespace vell_app
