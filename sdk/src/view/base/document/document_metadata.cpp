/*
 * Strips the braces and hyphens from QUuid's 38-character text, leaving the 32 hexadecimal digits.
 */
#include "view/base/document/document_metadata.h"

#include <QRegularExpression>
#include <QUuid>

namespace vell {

std::string MakeDocumentId() {
  static const QRegularExpression kDecoration("[{}-]");
  return QUuid::createUuid().toString().remove(kDecoration).toLower().toStdString();
}

}  // namespace vell
