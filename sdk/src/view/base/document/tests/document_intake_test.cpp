// The document intake: captured documents from the simulator through the facade into the
// model and the disk cache, and batches built as the facade builds them, in-process.
#include "view/base/document/document_data_center.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "base/at_exit_manager.h"
#include "support/classroom_fixture.h"
#include "support/log_capture.h"
#include "view/base/document/document_cache_manager.h"
#include "view/base/document/document_local_storage.h"
#include "view/base/document/document_metadata_manager.h"
#include "view/base/document/document_resource_manager.h"
#include "view/base/document/document_storage_manager.h"
#include "view/base/failed_document.h"

namespace vell {
namespace {

// An unreadable file gives a marker text instead of an empty string, so a missing disk copy cannot
// pass for an empty one.
std::string ReadFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly))
    return std::string("<missing>");
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The disk file of a page, as the storage names it.
std::string CachePath(const std::shared_ptr<DocumentData>& page) {
  // The path exists only for the local storage; with any other storage the cast gives null and the
  // result is an empty string.
  auto storage =
      std::dynamic_pointer_cast<DocumentLocalStorage>(DocumentStorageManager::Instance()->storage());
  return storage ? storage->MakePath(page->GetItemId(), page->GetDocumentId(), false)
                 : std::string();
}

// Encodes a plain picture in memory. QBuffer writes into `bytes`, which therefore has to outlive
// it.
std::string Jpeg(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(40, 90, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The size in the page's fields is separate from the size that is encoded, so a test can send
// fields that disagree with the picture, such as 0 x 0.
pilot::SDocumentPage JpegPage(int width, int height, int fields_width, int fields_height) {
  pilot::SDocumentPage page;
  page.image_data = Jpeg(width, height);
  page.width = fields_width;
  page.height = fields_height;
  page.pixel_format = 4;
  page.page_id = "page-1";
  return page;
}

// The byte count is independent of width and height, which allows rows that are too short or
// padded in an unexpected way.
pilot::SDocumentPage RawPage(int32_t width, int32_t height, size_t bytes) {
  pilot::SDocumentPage page;
  page.image_data.assign(bytes, '\x7f');
  page.width = width;
  page.height = height;
  page.pixel_format = 2;
  return page;
}

// The task id is derived from the item, so a test can predict it: "desk-09" gives "T-desk-09", the
// form expected in the log lines.
std::shared_ptr<vell_app::DocumentData> Record(const std::string& item,
                                               std::vector<pilot::SDocumentPage> pages) {
  auto record = std::make_shared<vell_app::DocumentData>();
  record->item_id = item;
  record->task_id = "T-" + item;
  record->capture_id = "C1";
  record->pages = std::move(pages);
  return record;
}

// Receives the intake's documents on the thread that runs the handler (a direct connection).
class IntakeTest : public testing::Test {
 protected:
  void SetUp() override {
    intake_ = DocumentDataCenter::Instance();
    // The direct connection runs the lambda inside the emit, so `documents_` is already filled
    // when OnNewDocument returns and the tests need no event loop. With `receiver_` as context the
    // connection ends when the fixture is destroyed.
    QObject::connect(
        intake_, &DocumentDataCenter::ReceivedDocument, &receiver_,
        [this](std::shared_ptr<Document> document) { documents_.push_back(document); },
        Qt::DirectConnection);
  }

  // Sends a batch of one record and returns its document. Earlier documents are dropped first, so
  // the count of one refers to this call alone; null comes back if nothing was delivered.
  std::shared_ptr<Document> TakeOne(std::vector<pilot::SDocumentPage> pages,
                                    const std::string& item = "desk-01") {
    vell_app::Documents batch{Record(item, std::move(pages))};
    documents_.clear();
    intake_->OnNewDocument(batch);
    EXPECT_EQ(documents_.size(), 1u);
    return documents_.empty() ? nullptr : documents_.back();
  }

  // Declared first, so it is built before the other members and destroyed after them.
  AtExitManager exit_manager_;
  vell_test::ScopedLogCapture log_;
  DocumentDataCenter* intake_ = nullptr;
  QObject receiver_;
  std::vector<std::shared_ptr<Document>> documents_;
};

TEST_F(IntakeTest, BatchesKeepTheirOrderAndEveryRecordGivesADocument) {
  vell_app::Documents empty;
  // An empty batch emits nothing, not even an empty document.
  intake_->OnNewDocument(empty);
  EXPECT_TRUE(documents_.empty());

  // The middle record has no pages. It must still give a document in its own place, or the desks
  // after it would move up by one.
  vell_app::Documents batch{Record("desk-01", {JpegPage(40, 30, 40, 30)}),
                            Record("desk-02", {}),
                            Record("desk-03", {JpegPage(40, 30, 40, 30), JpegPage(8, 8, 8, 8)})};
  batch[2]->nested = true;
  pilot::QRCode outside;
  outside.text = "studentId=7";
  outside.polygon = {{1, 2}, {3, 4}};
  batch[2]->outside_qrcodes = {outside};
  intake_->OnNewDocument(batch);
  ASSERT_EQ(documents_.size(), 3u);
  EXPECT_EQ(documents_[0]->item_id, "desk-01");
  EXPECT_EQ(documents_[1]->item_id, "desk-02");
  EXPECT_TRUE(documents_[1]->document_datas.empty());
  EXPECT_EQ(documents_[2]->item_id, "desk-03");
  EXPECT_EQ(documents_[2]->task_id, "T-desk-03");
  EXPECT_EQ(documents_[2]->capture_id, "C1");
  EXPECT_TRUE(documents_[2]->nested);
  ASSERT_EQ(documents_[2]->outside_document_qrcodes.size(), 1u);
  EXPECT_EQ(documents_[2]->outside_document_qrcodes[0].text, "studentId=7");
  EXPECT_EQ(documents_[2]->outside_document_qrcodes[0].polygon[1].y, 4);
  ASSERT_EQ(documents_[2]->document_datas.size(), 2u);
  // Both pages carry the page id "page-1", yet their document ids differ: the page id alone does
  // not identify a page in the model.
  EXPECT_NE(documents_[2]->document_datas[0]->GetDocumentId(),
            documents_[2]->document_datas[1]->GetDocumentId());
  for (const auto& page : documents_[2]->document_datas) {
    // The intake also registers each page's metadata under its document id, so a lookup by id
    // finds what the page itself holds.
    EXPECT_EQ(DocumentMetadataManager::Instance()->Get(page->GetDocumentId()), page->metadata);
    EXPECT_EQ(page->page_id, "page-1");
  }
}

TEST_F(IntakeTest, RawPages) {
  struct Row {
    const char* name;
    int32_t width;
    int32_t height;
    size_t bytes;
    const char* warning;  // the tail of the WARNING line, or null for none
    QSize image;          // invalid: an empty image
  };
  const int h = 6;
  // The received row length is bytes / height, and the preferred one is 3 x width rounded up to a
  // multiple of 4: for width 5, 15 becomes 16. A differing length only warns; the image is lost
  // when a row is shorter than its pixels, so 15 bytes pass and 14 do not. Height 0 counts as a
  // row length of 0. For the last row 3 x 1431655766 is 4294967298, rounded to 4294967300; in 32
  // bits it would wrap to 2, round to 4 and wrongly match the 4 bytes received.
  const Row rows[] = {
      {"rows of 15 for a preferred 16", 5, h, 15 * h, "15 != 16", QSize(5, h)},
      {"rows of 14, too short", 5, h, 14 * h, "14 != 16", QSize()},
      {"width 0", 0, h, 40, nullptr, QSize()},
      {"height 0", 5, 0, 40, "0 != 16", QSize()},
      {"fewer bytes than rows", 5, h, h - 1, "0 != 16", QSize()},
      {"3 x width wraps in 32 bits", 1431655766, h, 4 * h, "4 != 4294967300", QSize()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The log is shared by all rows, so it is cleared to count the warnings of this row alone.
    log_.Clear();
    std::shared_ptr<Document> document = TakeOne({RawPage(row.width, row.height, row.bytes)});
    ASSERT_TRUE(document);
    ASSERT_EQ(document->document_datas.size(), 1u);
    const auto& page = document->document_datas[0];
    // Counts the fixed start of the message; the numbers at its end are checked separately through
    // `row.warning`.
    const size_t warnings =
        log_.Count("received document image data bytes per line is not equal than preferred ");
    if (row.warning) {
      EXPECT_EQ(warnings, 1u);
      EXPECT_EQ(log_.Count(row.warning), 1u);
    } else {
      EXPECT_EQ(warnings, 0u);
    }
    if (row.image.isValid()) {
      ASSERT_TRUE(page->image->IsValid());
      EXPECT_EQ(page->image->GetSize(), row.image);
      // The page arrives with three bytes a pixel but is kept as RGB32, with four.
      EXPECT_EQ(page->image->image()->format(), QImage::Format_RGB32);
      // Raw pages keep no encoded bytes; their disk copy (a PNG) reads back.
      ASSERT_TRUE(page->image->GetData());
      EXPECT_TRUE(page->image->GetData()->empty());
      EXPECT_FALSE(QImage(QString::fromStdString(CachePath(page))).isNull());
    } else {
      // Even without usable pixels the page keeps an image object, so `page->image` can be
      // dereferenced and IsValid() tells the difference.
      EXPECT_FALSE(page->image->IsValid());
    }
  }
}

TEST_F(IntakeTest, JpegPages) {
  // Decoded: the bytes are taken over from the record and are the disk copy.
  vell_app::Documents batch{Record("desk-01", {JpegPage(64, 48, 64, 48)})};
  // Copied before the call, because the intake empties the record's own string.
  const std::string bytes = batch[0]->pages[0].image_data;
  intake_->OnNewDocument(batch);
  ASSERT_EQ(documents_.size(), 1u);
  EXPECT_TRUE(batch[0]->pages[0].image_data.empty());
  const auto& page = documents_[0]->document_datas[0];
  EXPECT_TRUE(page->IsValid());
  EXPECT_EQ(*page->image->GetData(), bytes);
  EXPECT_TRUE(page->image->received());
  EXPECT_EQ(page->image->source_size(), QSize(64, 48));
  // The file holds the received bytes unchanged; encoding the picture again would give other
  // bytes.
  EXPECT_EQ(ReadFile(CachePath(page)), bytes);

  // Size fields of 0: decodes, the page is not valid, the document is.
  std::shared_ptr<Document> unsized = TakeOne({JpegPage(64, 48, 0, 0)});
  ASSERT_TRUE(unsized);
  EXPECT_TRUE(unsized->document_datas[0]->image->IsValid());
  // Page validity also looks at the size fields: the picture decodes, but with fields of 0 x 0 the
  // page is not valid, while its document still is.
  EXPECT_FALSE(unsized->document_datas[0]->IsValid());
  EXPECT_TRUE(unsized->IsValid());

  // Corrupt bytes: logged, delivered, empty image.
  pilot::SDocumentPage corrupt = JpegPage(64, 48, 64, 48);
  // Twenty bytes cut the file off before any picture data, so no decoder can produce an image from
  // it.
  corrupt.image_data.resize(20);
  std::shared_ptr<Document> broken = TakeOne({corrupt}, "desk-09");
  ASSERT_TRUE(broken);
  EXPECT_FALSE(broken->IsValid());
  // One bad page leaves two lines, one for the decoding and one for the cache that does not take
  // it. Both name the item and the task.
  EXPECT_EQ(log_.Count("native JPEG decode failed for desk-09 task id: T-desk-09"), 1u);
  EXPECT_EQ(log_.Count("failed to add document to cache desk-09 task id: T-desk-09"), 1u);
}

TEST_F(IntakeTest, PagesBeforeTheCodecIsRegisteredStillDecode) {
  // Start was never called: no codec is registered, and the image reader decodes.
  std::shared_ptr<Document> document = TakeOne({JpegPage(32, 32, 32, 32)});
  ASSERT_TRUE(document);
  EXPECT_TRUE(document->IsValid());
  // The received bytes are kept on this path too, not just when a registered codec does the work.
  EXPECT_FALSE(document->document_datas[0]->image->GetData()->empty());
}

TEST_F(IntakeTest, TheBuiltInFailedDocumentPage) {
  DocumentResourceManager* resources = DocumentResourceManager::Instance();
  // Initialize returns true when it registers the page; the repeated call further down returns
  // false.
  ASSERT_TRUE(resources->Initialize());
  std::shared_ptr<DocumentMetadata> failed = resources->GetDocumentMetadata(kFailedDocumentId);
  ASSERT_TRUE(failed);
  // The built-in page belongs to no item, so lookups and paths for it use an empty item id.
  EXPECT_EQ(failed->item_id, "");
  EXPECT_EQ(failed->document_id, "failed_document");
  EXPECT_EQ(failed->size, QSize(512, 512));
  EXPECT_FALSE(resources->GetDocumentMetadata("other"));

  // Its disk copy is the PNG file's own bytes, directly in the cache root.
  auto storage =
      std::dynamic_pointer_cast<DocumentLocalStorage>(DocumentStorageManager::Instance()->storage());
  ASSERT_TRUE(storage);
  const std::string disk_copy = storage->MakePath("", kFailedDocumentId, false);
  EXPECT_EQ(ReadFile(disk_copy), ReadFile(kFailedDocumentImage));

  // A display copy loads from it and is signalled.
  std::shared_ptr<DocumentCache> shown;
  // Declared after `shown`, so it is destroyed first and the connection ends before the variable
  // that the lambda writes to goes away.
  QObject receiver;
  QObject::connect(DocumentCacheManager::Instance(), &DocumentCacheManager::DocumentCacheUpdated,
                   &receiver, [&](std::shared_ptr<DocumentCache> entry, auto, double) {
                     shown = entry;
                   });
  // The entry comes back at once, while the picture is announced later through the signal; hence
  // the wait before the size is checked.
  auto entry = DocumentCacheManager::Instance()->GetDocumentCache(
      "", kFailedDocumentId, QSize(100, 100), DocumentCacheManager::kDocumentView, 0);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(vell_test::ClassroomFixture::WaitFor([&] { return shown != nullptr; }));
  // The copy has the requested 100 x 100, not the 512 x 512 of the built-in picture.
  EXPECT_EQ(shown->GetDocumentData()->image->GetSize(), QSize(100, 100));

  // Registered once: a second Initialize writes nothing again.
  QFile::remove(QString::fromStdString(disk_copy));
  EXPECT_FALSE(resources->Initialize());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(disk_copy)));
  // A registered id is not read again; a new id with an unreadable path gives nothing, silently.
  EXPECT_EQ(resources->LoadResource(kFailedDocumentId, "/no/such/file.png"), failed);
  // Clears the lines of the steps above, so the final check covers only the failed load.
  log_.Clear();
  EXPECT_FALSE(resources->LoadResource("other", "/no/such/file.png"));
  EXPECT_TRUE(log_.Lines().empty());
}

// Against the simulator: a whole class's pages, byte for byte, in the model and on disk.
TEST(IntakeServiceTest, ACaptureOfEveryDeskArrivesOncePerDeskWithItsBytesOnDisk) {
  vell_test::ClassroomFixture::Options options;
  options.document_intake = true;
  vell_test::ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  // At the main-thread receiver the disk copy is already complete.
  std::map<std::string, std::string> on_disk;
  // The file is read inside the callback on purpose: reading it after the waits would also pass if
  // the disk copy were finished only later than the signal.
  QObject receiver;
  QObject::connect(DocumentDataCenter::Instance(), &DocumentDataCenter::ReceivedDocument,
                   &receiver, [&](std::shared_ptr<Document> document) {
                     for (const auto& page : document->document_datas)
                       on_disk[document->item_id] = ReadFile(CachePath(page));
                   });
  std::vector<std::string> desks;
  // Numbers below 10 get a leading zero: 9 gives "desk-09" and 10 gives "desk-10".
  for (int n = 1; n <= 48; ++n)
    desks.push_back((n < 10 ? "desk-0" : "desk-") + std::to_string(n));
  ASSERT_FALSE(classroom.CaptureDesks(desks).empty());
  ASSERT_TRUE(classroom.WaitForDocuments(48));
  // The fixture's list and this receiver are filled by separate connections, so reaching 48 in one
  // does not prove that the other has all its files.
  ASSERT_TRUE(vell_test::ClassroomFixture::WaitFor([&] { return on_disk.size() == 48; }));
  std::map<std::string, int> seen;
  for (const auto& document : classroom.documents()) {
    ++seen[document->item_id];
    // One page per document also makes the map keyed by item sufficient: a second page would
    // overwrite the first one's bytes.
    ASSERT_EQ(document->document_datas.size(), 1u);
    size_t size = 0;
    std::string hash;
    // The simulator reports the size and hash of what it sent, so both the bytes in memory and
    // those on disk are compared with the source and not just with each other.
    ASSERT_TRUE(classroom.sim().PageSum(document->item_id, &size, &hash));
    const std::string bytes = *document->document_datas[0]->image->GetData();
    EXPECT_EQ(bytes.size(), size);
    EXPECT_EQ(vell_test::Fnv1a64Hex(bytes), hash) << document->item_id;
    EXPECT_EQ(vell_test::Fnv1a64Hex(on_disk[document->item_id]), hash) << document->item_id;
  }
  // 48 different items with a count of one each rule out both a missing desk and a repeated one.
  EXPECT_EQ(seen.size(), 48u);
  for (const auto& [item, count] : seen)
    EXPECT_EQ(count, 1) << item;
}

TEST(IntakeServiceTest, DocumentsWithoutPagesOrWithAnEmptyImageAreStillDelivered) {
  vell_test::ClassroomFixture::Options options;
  options.document_intake = true;
  vell_test::ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  // Started after the classroom, so the counts below leave out whatever was logged during
  // start-up.
  vell_test::ScopedLogCapture log;
  // The two commands are given before the capture and take effect in turn: the first document
  // arrives without pages, the second with a page whose image is empty.
  ASSERT_TRUE(classroom.sim().Do("document no-pages"));
  ASSERT_TRUE(classroom.sim().Do("document empty-image"));
  ASSERT_FALSE(classroom.CaptureDesks({"desk-01", "desk-02"}).empty());
  ASSERT_TRUE(classroom.WaitForDocuments(2));
  const auto& documents = classroom.documents();
  EXPECT_TRUE(documents[0]->document_datas.empty());
  ASSERT_EQ(documents[1]->document_datas.size(), 1u);
  EXPECT_FALSE(documents[1]->document_datas[0]->image->IsValid());
  // The item id is read from the document itself, so the test does not assume which of the two
  // desks arrives second.
  EXPECT_EQ(log.Count("native JPEG decode failed for " + documents[1]->item_id), 1u);
  EXPECT_EQ(log.Count("failed to add document to cache " + documents[1]->item_id), 1u);
}

}  // namespace
}  // namespace vell
