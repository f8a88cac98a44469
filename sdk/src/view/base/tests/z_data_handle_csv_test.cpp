// The CSV reader and writer on real files: the format's edge cases, replacing and appending,
// failures that make no file, the exact bytes written, and round trips.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QTemporaryDir>

#include <string>

#include "view/base/view_meta_types.h"
#include "view/base/z_data_handle_csv.h"

namespace vell {
namespace {

using Rows = QList<QStringList>;

// Each test gets its own temporary folder, removed with the fixture. The helpers write and read
// raw bytes, so the class under test is not checked against itself.
class ZDataHandleCSVTest : public testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Opening without QIODevice::Text keeps line ends as given on every platform. The file is
  // flushed and closed when the local QFile goes out of scope, before the caller reads it, and a
  // name used again is overwritten.
  QString WriteBytes(const QString& name, const QByteArray& bytes) {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }

  QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  QTemporaryDir dir_;
  ZDataHandleCSV csv_;
};

TEST_F(ZDataHandleCSVTest, ReadsTheFormatsEdgeCases) {
  struct Case {
    const char* name;
    QByteArray content;
    bool result;
    Rows rows;
  };
  // The result tells whether there was anything to read, not whether rows were found: blank lines
  // alone give true with no rows, an empty file gives false. Blanks are simplified on the whole
  // line before it is split, so "a,  b,,c" becomes "a, b,,c" and then "a", " b", "" and "c". That
  // is why one blank beside a comma survives while those at the line's ends do not.
  const Case cases[] = {
      {"version line, then inner blanks simplified and empty fields kept",
       "ver 2\na,  b,,c\n",
       true,
       {{"a", " b", "", "c"}}},
      {"blank lines only", "\n   \n\t\r\n\n", true, {}},
      {"empty file", "", false, {}},
      {"a second ver line is an ordinary row", "ver 1\nver 2\n", true, {{"ver 2"}}},
      {"ver after a data line is a row", "x,y\r\nver 3\r\n", true, {{"x", "y"}, {"ver 3"}}},
      {"the version line may follow blank lines", "\n  \nver 1\n1,2", true, {{"1", "2"}}},
      {"the version test is case-sensitive", "Ver 1\n", true, {{"Ver 1"}}},
      {"ends trimmed, white space beside commas kept", "  a , b  \r\n", true, {{"a ", " b"}}},
      {"commas alone give empty fields", ",\n,,x\n", true, {{"", ""}, {"", "", "x"}}},
      {"Windows line ends and no final line end", "1,2\r\n3,4", true, {{"1", "2"}, {"3", "4"}}},
      {"UTF-8 text", "课桌,张三\n", true, {{"课桌", "张三"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WriteBytes("case.csv", c.content);
    Rows rows;
    EXPECT_EQ(csv_.ReadFile(path, &rows), c.result);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(ZDataHandleCSVTest, ReadFileReplacesReadDeviceAppends) {
  const QString path = WriteBytes("rows.csv", "1,2\n3\n");
  Rows rows = {{"old"}};
  ASSERT_TRUE(csv_.ReadFile(path, &rows));
  EXPECT_EQ(rows, (Rows{{"1", "2"}, {"3"}}));

  QBuffer buffer;
  // The version line is judged afresh for each read, so "ver 9" is dropped although the list
  // already holds two rows.
  buffer.setData("ver 9\nx,y\n");
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  ASSERT_TRUE(csv_.ReadDevice(&buffer, &rows));
  EXPECT_EQ(rows, (Rows{{"1", "2"}, {"3"}, {"x", "y"}}));

  // At its end already: false, and the rows are left alone.
  EXPECT_FALSE(csv_.ReadDevice(&buffer, &rows));
  EXPECT_EQ(rows.size(), 3);
}

TEST_F(ZDataHandleCSVTest, UnusableDevicesFailAtOnce) {
  Rows rows;
  EXPECT_FALSE(csv_.ReadDevice(nullptr, &rows));
  // This buffer holds a row but was never opened, so the failure comes from its state and not from
  // empty content.
  QBuffer closed;
  closed.setData("a\n");
  EXPECT_FALSE(csv_.ReadDevice(&closed, &rows));
  QBuffer write_only;
  write_only.setData("a\n");
  ASSERT_TRUE(write_only.open(QIODevice::WriteOnly));
  EXPECT_FALSE(csv_.ReadDevice(&write_only, &rows));
  QBuffer readable;
  readable.setData("a\n");
  ASSERT_TRUE(readable.open(QIODevice::ReadOnly));
  // The source is readable in both calls, which leaves the null list as the reason to fail.
  EXPECT_FALSE(csv_.ReadDevice(&readable, nullptr));
  EXPECT_FALSE(csv_.ReadFile(WriteBytes("x.csv", "a\n"), nullptr));
  EXPECT_TRUE(rows.isEmpty());
}

TEST_F(ZDataHandleCSVTest, MissingFilesAndFoldersFailAndMakeNoFile) {
  Rows rows = {{"old"}};
  const QString missing = Path("missing.csv");
  EXPECT_FALSE(csv_.ReadFile(missing, &rows));
  EXPECT_FALSE(QFileInfo::exists(missing));

  // Writing does not create missing parent folders.
  const QString in_missing_folder = Path("no-such-folder/out.csv");
  EXPECT_FALSE(csv_.WriteFile(in_missing_folder, {{"1"}}));
  EXPECT_FALSE(QFileInfo::exists(in_missing_folder));
  EXPECT_FALSE(QFileInfo::exists(Path("no-such-folder")));
}

// A few bytes usually sit in a write buffer, so a full device may show itself only at the flush
// and not at the write call.
TEST_F(ZDataHandleCSVTest, WriteFailureIsReported) {
  if (!QFileInfo::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  // Every write to /dev/full fails with "no space left".
  EXPECT_FALSE(csv_.WriteFile("/dev/full", {{"1", "2"}, {"x"}}));
}

TEST_F(ZDataHandleCSVTest, WritesFieldsJoinedAndEveryRowEnded) {
  const QString path = Path("out.csv");
  ASSERT_TRUE(csv_.WriteFile(path, {{"1", "2"}, {"x"}}));
  // The last row gets its line end too, and no version line is added: eight bytes in all.
  EXPECT_EQ(ReadBytes(path), QByteArray("1,2\r\nx\r\n"));

  // The file is replaced, not appended to; no rows make an empty file.
  ASSERT_TRUE(csv_.WriteFile(path, {}));
  EXPECT_EQ(ReadBytes(path), QByteArray());
  ASSERT_TRUE(csv_.WriteFile(path, {{"课桌", "", "b"}}));
  // Each of the two characters takes three bytes in UTF-8. No byte order mark comes first, and the
  // empty middle field leaves two commas together.
  EXPECT_EQ(ReadBytes(path), QByteArray("\xe8\xaf\xbe\xe6\xa1\x8c,,b\r\n"));
}

TEST_F(ZDataHandleCSVTest, RoundTripKeepsRowsThatMeetTheFormat) {
  // The rows avoid what reading would change: runs of blanks, white space at a line's ends and a
  // ver line at the top. An empty first or last field is kept because its comma remains, as in
  // ",x" and "y,".
  const Rows rows = {
      {"student", "score", "desk"},
      {"张三", "98", "desk-01"},
      {"Müller", "", "desk-02"},
      {"", "x"},
      {"y", ""},
      {"名前 テスト", "a b c"},
      {"ver 2"},  // a later row may begin with ver
      {"1", "2", "3", "4", "5"},
  };
  const QString path = Path("round.csv");
  ASSERT_TRUE(csv_.WriteFile(path, rows));
  Rows read;
  ASSERT_TRUE(csv_.ReadFile(path, &read));
  EXPECT_EQ(read, rows);
}

TEST_F(ZDataHandleCSVTest, RegisteredWithTheMetaTypeSystem) {
  // fromName() finds only registered types, so the registration has to run first. The name must
  // match exactly, with namespace and star.
  RegisterViewMetaTypes();
  const QMetaType type = QMetaType::fromName("vell::ZDataHandleCSV*");
  ASSERT_TRUE(type.isValid());
  EXPECT_EQ(type.metaObject(), &ZDataHandleCSV::staticMetaObject);
}

}  // namespace
}  // namespace vell
