/*
 * Converts between text lines and rows of fields. ReadFile empties the result, opens the file and
 * leaves the parsing to ReadDevice, which only appends; WriteFile works alone through a
 * QTextStream.
 */
#include "view/base/z_data_handle_csv.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QTextStream>

namespace vell {

namespace {

const char kVersionLinePrefix[] = "ver";
const char kSeparator[] = ",";
const char kRowEnd[] = "\r\n";

}  // namespace

ZDataHandleCSV::ZDataHandleCSV(QObject* parent) : QObject(parent) {}

bool ZDataHandleCSV::ReadDevice(QIODevice* device, QList<QStringList>* rows) {
  if (!device || !rows || !device->isReadable() || device->atEnd())
    return false;
  bool first_line = true;
  while (!device->atEnd()) {
    const QByteArray raw = device->readLine();
    // Every line read holds at least its line break; nothing read means the device failed,
    // which would otherwise never reach its end.
    if (raw.isEmpty())
      break;
    const QString line = QString::fromLocal8Bit(raw).simplified();
    if (line.isEmpty())
      continue;
    // Blank lines do not use up first_line, so a version line may follow them. A later line
    // beginning with "ver" is data.
    if (first_line) {
      first_line = false;
      if (line.startsWith(QLatin1String(kVersionLinePrefix)))
        continue;
    }
    // "a ,  b" has become "a , b" by now and gives "a " and " b"; "1,,2" gives "1", "" and "2".
    rows->append(line.split(QLatin1String(kSeparator), Qt::KeepEmptyParts));
  }
  return true;
}

bool ZDataHandleCSV::ReadFile(const QString& path, QList<QStringList>* rows) {
  if (!rows)
    return false;
  // Cleared before the open, so a failed open leaves no old rows behind.
  rows->clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return false;
  const bool result = ReadDevice(&file, rows);
  file.close();
  return result;
}

bool ZDataHandleCSV::WriteFile(const QString& path, const QList<QStringList>& rows) {
  QFile file(path);
  // Opened without QIODevice::Text, which on Windows would turn the "\n" of kRowEnd into a second
  // "\r\n".
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  QTextStream stream(&file);
  for (const QStringList& row : rows)
    stream << row.join(QLatin1String(kSeparator)) << kRowEnd;
  stream.flush();
  // Taken before close(), since a successful close may reset the file's error.
  const bool written = stream.status() == QTextStream::Ok && file.error() == QFile::NoError;
  file.close();
  return written && file.error() == QFile::NoError;
}

}  // namespace vell
