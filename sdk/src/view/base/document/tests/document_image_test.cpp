// Page images on real files: scaling, rotation, loading at a size, saving, and the codec
// registry.
#include "view/base/document/document_image.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <cmath>
#include <limits>

#include "base/at_exit_manager.h"
#include "view/base/document/image_codec_manager.h"
#include "view/base/document/jpeg_codec.h"

namespace vell {
namespace {

// The names are fixed within the shared temporary directory, so writing the same name again
// replaces the earlier file.
std::string TempPath(const std::string& name) {
  return (QDir::tempPath() + "/").toStdString() + name;
}

// A 400 x 300 picture with a distinct corner, saved as `name`.
std::string WriteFixture(const std::string& name) {
  // The sides differ, so a quarter turn shows in the size alone. The file format follows from the
  // suffix of `name`, because save() is given none.
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x)
      image.setPixelColor(x, y, Qt::red);
  const std::string path = TempPath(name);
  EXPECT_TRUE(image.save(QString::fromStdString(path)));
  return path;
}

TEST(DocumentImageTest, ScalesAndRotates) {
  // A square scaled to 200 x 100 comes out at exactly that size: the aspect ratio is not kept.
  DocumentImage square(QImage(400, 400, QImage::Format_RGB32), QSize(400, 400));
  auto scaled = square.Scaled(QSize(200, 100), DocumentImage::kSmooth);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->GetSize(), QSize(200, 100));
  EXPECT_EQ(scaled->source_size(), QSize(0, 0));
  // RGB32 takes four bytes a pixel, so the rows need no padding and the total is 640000 bytes.
  EXPECT_EQ(square.GetByteSize(), 400 * 400 * 4);

  // The two operations treat an empty image differently: Scaled returns null, while Rotated
  // returns an object that is not valid. Callers have to check both the pointer and IsValid().
  DocumentImage empty(QImage(), QSize(0, 0));
  EXPECT_FALSE(empty.Scaled(QSize(10, 10), DocumentImage::kFast));
  auto rotated_empty = empty.Rotated(90);
  ASSERT_TRUE(rotated_empty);
  EXPECT_FALSE(rotated_empty->IsValid());
  EXPECT_EQ(empty.GetSize(), QSize(0, 0));
  EXPECT_EQ(empty.GetByteSize(), 0);
  // The cast selects the constructor that takes a QImage pointer; an image built from null behaves
  // like an empty one.
  DocumentImage absent(static_cast<QImage*>(nullptr), QSize(0, 0));
  EXPECT_FALSE(absent.IsValid());
  EXPECT_FALSE(absent.Scaled(QSize(10, 10), DocumentImage::kFast));
}

TEST(DocumentImageTest, LoadsFilesAtASize) {
  struct Row {
    const char* file;
    QSize requested;
    double angle;
    QSize expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The requested size applies before the rotation, so 300 x 200 at 90 degrees gives 200 x 300. A
  // size with a negative side counts as no request: -1 x 200 loads the full 400 x 300.
  const Row rows[] = {
      {"page.jpg", QSize(0, 0), 0, QSize(400, 300)},
      {"page.jpg", QSize(300, 200), 0, QSize(300, 200)},
      {"page.png", QSize(0, 0), 0, QSize(400, 300)},
      {"page.png", QSize(300, 200), 0, QSize(300, 200)},
      {"page.jpg", QSize(0, 0), 90, QSize(300, 400)},
      {"page.png", QSize(300, 200), 90, QSize(200, 300)},
      {"page.png", QSize(-1, 200), 0, QSize(400, 300)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " " + std::to_string(row.requested.width()) + "x" +
                 std::to_string(row.requested.height()) + " angle " + std::to_string(row.angle));
    const std::string path = WriteFixture(row.file);
    auto image = DocumentImage::LoadFromFile(path, row.requested, row.angle);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetSize(), row.expected);
    // `source_size` stays the size stored in the file, whatever size or angle was asked for.
    EXPECT_EQ(image->source_size(), QSize(400, 300));
  }

  // A NaN angle takes the rotation step: the same as Rotated(NaN) of the full image.
  const std::string path = WriteFixture("nan.png");
  auto loaded = DocumentImage::LoadFromFile(path, QSize(0, 0), nan);
  auto full = DocumentImage::LoadFromFile(path, QSize(0, 0), 0);
  ASSERT_TRUE(loaded && full);
  auto rotated = full->Rotated(nan);
  ASSERT_TRUE(rotated);
  // The two results are compared with each other instead of with a fixed size, so the test does
  // not depend on what a rotation by NaN yields.
  EXPECT_EQ(loaded->IsValid(), rotated->IsValid());
  EXPECT_EQ(loaded->GetSize(), rotated->GetSize());
  // The pixels are compared only when both images are valid, since image() is dereferenced here.
  if (loaded->IsValid() && rotated->IsValid()) {
    EXPECT_EQ(*loaded->image(), *rotated->image());
  }
  EXPECT_EQ(loaded->source_size(), QSize(400, 300));
}

TEST(DocumentImageTest, RefusesBadFilesAndBadSaves) {
  const std::string empty_file = TempPath("empty.jpg");
  // The temporary QFile creates the file and closes it at the end of the statement, leaving it
  // with zero bytes.
  QFile(QString::fromStdString(empty_file)).open(QIODevice::WriteOnly);
  const std::string random_file = TempPath("random.jpg");
  {
    // The inner scope closes the file, so all the random bytes are written out before LoadFromFile
    // reads them.
    QFile file(QString::fromStdString(random_file));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray bytes(5000, '\0');
    for (auto& byte : bytes)
      byte = static_cast<char>(QRandomGenerator::global()->generate());
    file.write(bytes);
  }
  for (const std::string& path : {TempPath("missing.jpg"), empty_file, random_file}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(DocumentImage::LoadFromFile(path, QSize(0, 0), 0));
    // A requested size and an angle must not turn a failed load into an empty image: the result is
    // null here too.
    EXPECT_FALSE(DocumentImage::LoadFromFile(path, QSize(30, 20), 90));
  }

  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  // One pixel of another colour makes a mirrored or shifted picture differ from the original.
  picture.setPixelColor(3, 4, Qt::blue);
  DocumentImage image(picture, picture.size());
  // Save refuses an empty path, a path whose missing suffix leaves the format open, and an image
  // without pixels.
  EXPECT_FALSE(image.Save(""));
  EXPECT_FALSE(image.Save(TempPath("no_suffix")));
  EXPECT_FALSE(DocumentImage(QImage(), QSize()).Save(TempPath("empty.png")));
  const std::string png = TempPath("saved.png");
  ASSERT_TRUE(image.Save(png));
  QImage back(QString::fromStdString(png));
  // PNG is lossless, so the pixels must match exactly. The conversion is needed because the reader
  // may choose another pixel format than RGB32.
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture);
}

TEST(DocumentImageTest, EncodedBytesAreTakenOnce) {
  DocumentImage image(QImage(4, 4, QImage::Format_RGB32), QSize(4, 4));
  EXPECT_FALSE(image.GetData());
  // 4096 characters do not fit in a string's internal buffer, so they sit on the heap and a move
  // keeps their address. A short string would change address even when moved.
  auto bytes = std::make_shared<std::string>(4096, 'j');
  const char* address = bytes->data();
  image.SetData(bytes);
  // Drops the test's own reference, so that the image is left as the holder of the string.
  bytes.reset();
  std::string taken = image.TakeData();
  EXPECT_EQ(taken.size(), 4096u);
  EXPECT_EQ(taken.data(), address);  // moved, not copied
  EXPECT_FALSE(image.GetData());
  // Taking again is allowed and yields an empty string, although GetData() is null by now.
  EXPECT_TRUE(image.TakeData().empty());
}

TEST(ImageCodecTest, RegistryAndTheDecliningJpegCodec) {
  AtExitManager exit_manager;
  ImageCodecManager* codecs = ImageCodecManager::Instance();
  // The registry starts without codecs; looking one up before Init gives null.
  EXPECT_FALSE(codecs->Get(JPEGCodec::kType));
  EXPECT_TRUE(codecs->Init());
  auto first = codecs->Get(JPEGCodec::kType);
  ASSERT_TRUE(first);
  EXPECT_TRUE(codecs->Init());
  // A repeated Init succeeds but keeps the registered codec, so pointers handed out earlier remain
  // the current ones.
  EXPECT_EQ(codecs->Get(JPEGCodec::kType), first);
  EXPECT_FALSE(codecs->Get(2));

  const std::string inputs[] = {"", std::string(100, '\xff'), "\xff\xd8\xff\xe0"};
  for (const std::string& input : inputs) {
    std::string output = "untouched";
    // Decode takes the length by pointer, so each input gets a fresh variable.
    int32_t length = static_cast<int32_t>(input.size());
    // Decode returns false for each of these inputs and leaves the output string as it was, so a
    // caller can go on to another decoder with its buffer unchanged.
    EXPECT_FALSE(first->Decode(input.data(), &length, &output, nullptr, nullptr));
    EXPECT_EQ(output, "untouched");
  }
}

}  // namespace
}  // namespace vell
