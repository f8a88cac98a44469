/*
 * Turns a random UUID into plain hexadecimal text and remembers the latest result in a lazily
 * created single instance.
 */
#include "view/base/capture_id_generator.h"

#include <QString>
#include <QUuid>

#include "base/lazy_instance.h"

namespace vell {

CaptureIDGenerator* CaptureIDGenerator::Instance() {
  return LazyInstance<CaptureIDGenerator>::Get([] { return new CaptureIDGenerator(); });
}

CaptureIDGenerator* CaptureIDGenerator::InstanceIfExists() {
  return LazyInstance<CaptureIDGenerator>::GetIfExists();
}

CaptureIDGenerator::CaptureIDGenerator() = default;

CaptureIDGenerator::~CaptureIDGenerator() = default;

// The UUID text has 38 characters; dropping four hyphens and two braces leaves 32. Each call
// overwrites the remembered id.
std::string CaptureIDGenerator::Generate() {
  QString text = QUuid::createUuid().toString();
  text.remove(QLatin1Char('-'), Qt::CaseSensitive);
  text.remove(QLatin1Char('{'), Qt::CaseSensitive);
  text.remove(QLatin1Char('}'), Qt::CaseSensitive);
  last_id_ = text.toStdString();
  return last_id_;
}

}  // namespace vell
