// Reads a simple comma-separated text file into rows of strings and writes rows back.
//
//   vell::ZDataHandleCSV csv;
//   QList<QStringList> rows;
//   if (csv.ReadFile(path, &rows)) ...          // rows replaced by the file's rows
//   csv.WriteFile(path, {{"1", "2"}, {"x"}});   // "1,2\r\nx\r\n"
//
// Format: one row per line, fields split at every "," (no quoting, empty fields kept). Reading
// skips empty and white-space-only lines and a first non-empty line that begins with "ver" (a
// version line), and simplifies every line (white space trimmed, inner runs made one blank).
// Writing joins the fields with "," and ends every row with "\r\n". Lines are read in the local
// 8-bit encoding and written as UTF-8; on our platforms both are UTF-8, so what is written reads
// back the same. Failures are reported only by the false result.
//
// Owned by its parent. An object may be used from one thread at a time.
#ifndef SDK_SRC_VIEW_BASE_Z_DATA_HANDLE_CSV_H_
#define SDK_SRC_VIEW_BASE_Z_DATA_HANDLE_CSV_H_

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QIODevice;

namespace vell {

class ZDataHandleCSV : public QObject {
  Q_OBJECT

 public:
  explicit ZDataHandleCSV(QObject* parent = nullptr);

  // Appends the rows of an open, readable device to `rows`. False when the device is null, not
  // readable or already at its end before anything is read, or `rows` is null.
  virtual bool ReadDevice(QIODevice* device, QList<QStringList>* rows);
  // Replaces the contents of `rows` with the rows of the file. False when the file cannot be
  // opened or ReadDevice fails.
  virtual bool ReadFile(const QString& path, QList<QStringList>* rows);
  // Writes the rows to the file, replacing it. False when the file cannot be opened or a write
  // fails.
  virtual bool WriteFile(const QString& path, const QList<QStringList>& rows);
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_Z_DATA_HANDLE_CSV_H_
