// The document model's shared records under several threads (run under TSan too).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/at_exit_manager.h"
#include "view/base/document/document_cache.h"
#include "view/base/document/document_metadata_manager.h"
#include "view/base/document/image_codec_manager.h"
#include "view/base/document/jpeg_codec.h"

namespace vell {
namespace {

// Runs readers and writers side by side on the model's shared records: the codec table while it is
// being filled, the metadata registry with four threads adding at once, and a cache record while
// its page is loaded.
TEST(DocumentModelThreadsTest, CodecLookupRacingInitSeesNoneOrTheCodec) {
  AtExitManager exit_manager;
  ImageCodecManager* codecs = ImageCodecManager::Instance();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      auto codec = codecs->Get(JPEGCodec::kType);
      // Before Init has registered the codec an empty result is correct; only a wrong codec would
      // be a failure.
      if (codec) {
        EXPECT_EQ(codec->type(), JPEGCodec::kType);
      }
    }
  });
  codecs->Init();
  done = true;
  reader.join();
  EXPECT_TRUE(codecs->Get(JPEGCodec::kType));
}

TEST(DocumentModelThreadsTest, RegistryLosesNothing) {
  AtExitManager exit_manager;
  DocumentMetadataManager* registry = DocumentMetadataManager::Instance();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([registry, t] {
      for (int i = 0; i < 500; ++i) {
        auto metadata = std::make_shared<DocumentMetadata>();
        // The thread number in the id keeps the 4 x 500 = 2000 entries distinct, so none replaces
        // another.
        metadata->document_id = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(registry->Add(metadata));
        EXPECT_EQ(registry->Get(metadata->document_id), metadata);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 500; ++i)
      EXPECT_TRUE(registry->Get(std::to_string(t) + "-" + std::to_string(i)));
}

TEST(DocumentModelThreadsTest, ReadyIsNeverSeenWithTheOldRecord) {
  for (int round = 0; round < 200; ++round) {
    auto placeholder = std::make_shared<DocumentData>();
    auto loaded = std::make_shared<DocumentData>();
    auto entry = DocumentCache::Create(placeholder, QSize(2, 2));
    std::thread loader([&] {
      // The order matters: the page is set before the flag, so whoever sees the flag also finds
      // the new page.
      entry->SetDocumentData(loaded);
      entry->SetReady(true);
    });
    while (!entry->IsReady()) {
    }
    // Checked before the join, because joining would itself make the loader's writes visible and
    // hide a missing ordering.
    EXPECT_EQ(entry->GetDocumentData(), loaded);
    loader.join();
  }
}

}  // namespace
}  // namespace vell
