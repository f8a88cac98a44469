// Documents, pages, metadata and cache records: validity, ids, the metadata registry.
#include "view/base/document/document.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <thread>

#include "base/at_exit_manager.h"
#include "view/base/document/document_cache.h"
#include "view/base/document/document_geometry.h"
#include "view/base/document/document_metadata_manager.h"

namespace vell {
namespace {

// Checks the document model on small records built in memory, without any files. Three helpers
// make the parts: an image with pixels, an image that never decoded, and a page around either. The
// tests then follow these parts upwards, from the validity of pages and documents to ids, the
// metadata registry and the cache record's time and flags. The last test checks how a page is
// fitted into a target rectangle.
std::shared_ptr<DocumentImage> Pixels(int width, int height) {
  return std::make_shared<DocumentImage>(QImage(width, height, QImage::Format_RGB32),
                                         QSize(width, height));
}

// Stands for a page whose bytes arrived but gave no picture: the image object exists, but its
// QImage is null.
std::shared_ptr<DocumentImage> Undecoded() {
  return std::make_shared<DocumentImage>(QImage(), QSize(0, 0));
}

// Uses one size as both the received and the current size. The default id is made anew on each
// call, so pages do not share one unless a test passes it.
std::shared_ptr<DocumentData> Page(std::shared_ptr<DocumentImage> image, QSize size,
                                   const std::string& id = MakeDocumentId()) {
  return DocumentData::Create("desk-01", id, "T1", "C1", std::move(image), size, size);
}

TEST(DocumentModelTest, Validity) {
  struct Row {
    const char* name;
    std::vector<std::shared_ptr<DocumentData>> pages;
    bool document_valid;
    int first_valid;  // index of the page GetFirstMetadata names, -1 for none
  };
  auto undecoded = Page(Undecoded(), QSize(840, 1188));
  auto zero_size = Page(Pixels(8, 8), QSize(0, 0));
  auto good = Page(Pixels(8, 8), QSize(8, 8));
  auto no_metadata = std::make_shared<DocumentData>();
  no_metadata->image = Pixels(8, 8);
  auto no_id = Page(Pixels(8, 8), QSize(8, 8), "");
  // A document is valid as soon as one page has pixels, even if that page is not valid itself.
  // GetFirstMetadata asks for more: pixels, metadata, a non-empty size and a document id. So a
  // lone 0 x 0 page gives a valid document with no first metadata, and undecoded or null entries
  // are passed over, which makes the good page index 1.
  const Row rows[] = {
      {"every page undecoded", {undecoded, Page(Undecoded(), QSize(1, 1))}, false, -1},
      {"decoded page of received size 0 x 0", {zero_size}, true, -1},
      {"first valid page is the second", {undecoded, good}, true, 1},
      {"page without metadata", {no_metadata}, true, -1},
      {"page without document id", {no_id}, true, -1},
      {"null page entry", {nullptr, good}, true, 1},
      {"no pages", {}, false, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto document = Document::Create("desk-01", "T1", "C1", row.pages);
    EXPECT_EQ(document->document_datas.size(), row.pages.size());
    EXPECT_EQ(document->IsValid(), row.document_valid);
    EXPECT_FALSE(document->nested);
    EXPECT_EQ(document->GetFirstMetadata(),
              row.first_valid < 0 ? nullptr : row.pages[row.first_valid]->metadata);
  }

  EXPECT_FALSE(zero_size->IsValid());
  EXPECT_FALSE(no_metadata->IsValid());
  EXPECT_EQ(no_metadata->GetDocumentId(), "");
  EXPECT_EQ(no_metadata->GetItemId(), "");
  // The size comes from the pixels alone, four bytes each in RGB32, so it needs no metadata: 8 x 8
  // x 4 = 256.
  EXPECT_EQ(no_metadata->GetByteSize(), 8 * 8 * 4);
  DocumentData null_image;
  EXPECT_EQ(null_image.GetByteSize(), 0);
  EXPECT_EQ(good->GetItemId(), "desk-01");
  EXPECT_TRUE(good->qrcodes.empty());
  EXPECT_TRUE(good->page_id.empty());
  EXPECT_EQ(good->metadata->received_size, QSize(8, 8));
}

TEST(DocumentModelTest, DocumentIdsAreDistinctLowerHex) {
  const QRegularExpression hex32("^[0-9a-f]{32}$");
  const std::string first = MakeDocumentId();
  const std::string second = MakeDocumentId();
  EXPECT_NE(first, second);
  for (const std::string& id : {first, second})
    EXPECT_TRUE(hex32.match(QString::fromStdString(id)).hasMatch()) << id;
}

TEST(DocumentModelTest, MetadataRegistry) {
  AtExitManager exit_manager;
  DocumentMetadataManager* registry = DocumentMetadataManager::Instance();
  EXPECT_FALSE(registry->Add(nullptr));
  auto first = Page(Pixels(2, 2), QSize(2, 2), "abc")->metadata;
  auto replacement = Page(Pixels(3, 3), QSize(3, 3), "abc")->metadata;
  EXPECT_TRUE(registry->Add(first));
  EXPECT_EQ(registry->Get("abc"), first);
  // Adding under an id already taken replaces the record and still returns true, so Add does not
  // tell a caller that the id was in use.
  EXPECT_TRUE(registry->Add(replacement));
  EXPECT_EQ(registry->Get("abc"), replacement);
  EXPECT_EQ(registry->Get("unknown"), nullptr);
}

TEST(DocumentModelTest, CacheRecordTime) {
  auto entry = DocumentCache::Create(Page(Pixels(2, 2), QSize(2, 2)), QSize(240, 340));
  EXPECT_FALSE(entry->IsReady());
  EXPECT_TRUE(entry->IsValid());
  EXPECT_EQ(entry->size(), QSize(240, 340));
  // The time is in milliseconds cut down to a whole second.
  EXPECT_EQ(entry->GetTime() % 1000, 0);
  // Two touches within one second keep the time; a pair that straddles a second is retried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int64_t before = WholeSecondsNowMs();
    entry->Touch();
    const int64_t first = entry->GetTime();
    entry->Touch();
    const int64_t second = entry->GetTime();
    // If the second turned over during the attempt, the times may rightly differ: touches at 5999
    // and 6001 give 5000 and 6000. Such an attempt proves nothing and is repeated.
    if (WholeSecondsNowMs() != before)
      continue;
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, before);
    break;
  }
  entry->SetReady(true);
  EXPECT_TRUE(entry->IsReady());
  // A record around a page without an image can be created, but it is not valid.
  DocumentCache placeholder(std::make_shared<DocumentData>(), QSize(1, 1));
  EXPECT_FALSE(placeholder.IsValid());
}

TEST(DocumentModelTest, FitDocumentRect) {
  auto page = [](QSize size, const std::string& id) {
    auto metadata = std::make_shared<DocumentMetadata>();
    metadata->size = size;
    metadata->document_id = id;
    return metadata;
  };
  struct Row {
    const char* name;
    std::shared_ptr<DocumentMetadata> metadata;
    QSize target;
    bool fits;
    QRect rect;
  };
  // The page is scaled to fit with its proportions kept, then centred. A 100 x 100 page in 50 x 80
  // becomes 50 x 50 with (80 - 50) / 2 = 15 above it. A 100000 x 1 page would shrink to a height
  // of 0.0005, which leaves no rectangle.
  const Row rows[] = {
      {"no metadata", nullptr, QSize(50, 80), false, {}},
      {"zero width", page(QSize(0, 100), "d"), QSize(50, 80), false, {}},
      {"negative height", page(QSize(100, -1), "d"), QSize(50, 80), false, {}},
      {"empty id", page(QSize(100, 100), ""), QSize(50, 80), false, {}},
      {"invalid target", page(QSize(100, 100), "d"), QSize(-1, 80), false, {}},
      {"null target", page(QSize(100, 100), "d"), QSize(0, 0), false, {}},
      {"fitted rectangle empty", page(QSize(100000, 1), "d"), QSize(50, 80), false, {}},
      {"square into a tall target", page(QSize(100, 100), "d"), QSize(50, 80), true,
       QRect(0, 15, 50, 50)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Values no fit would produce, so the failing rows can show that both outputs are left
    // untouched.
    QSize size(-7, -7);
    QRect rect(1, 2, 3, 4);
    EXPECT_EQ(FitDocumentRect(row.metadata, row.target, &size, &rect), row.fits);
    if (row.fits) {
      EXPECT_EQ(rect, row.rect);
      EXPECT_EQ(size, row.rect.size());
    } else {
      EXPECT_EQ(size, QSize(-7, -7));
      EXPECT_EQ(rect, QRect(1, 2, 3, 4));
    }
  }
}

}  // namespace
}  // namespace vell
