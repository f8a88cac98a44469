// Four document poll threads handing batches to the intake at once.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/at_exit_manager.h"
#include "view/base/document/document_data_center.h"

namespace vell {
namespace {

// Races four threads, each posting five batches of one three-page document, into the shared intake
// and checks what its signal hands back. Each thread builds its own records from one JPEG encoded
// up front, which the threads only read. The list of received documents is shared by all of them,
// and is checked only after the joins.
TEST(IntakeThreadsTest, FourCallersAtOnceDeliverEveryDocumentOnceWithPagesInOrder) {
  AtExitManager exit_manager;
  QImage picture(24, 16, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPG");

  std::mutex mutex;
  std::vector<std::shared_ptr<Document>> received;
  QObject receiver;
  QObject::connect(
      DocumentDataCenter::Instance(), &DocumentDataCenter::ReceivedDocument, &receiver,
      [&](std::shared_ptr<Document> document) {
        // A direct connection runs this slot on whichever thread emits the signal, so two appends
        // could overlap without the lock.
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(document);
      },
      Qt::DirectConnection);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 5; ++n) {
        auto record = std::make_shared<vell_app::DocumentData>();
        record->item_id = "desk-" + std::to_string(t) + "-" + std::to_string(n);
        for (int p = 0; p < 3; ++p) {
          pilot::SDocumentPage page;
          page.image_data.assign(jpeg.constData(), static_cast<size_t>(jpeg.size()));
          page.width = 24;
          page.height = 16;
          page.pixel_format = 4;
          page.page_id = std::to_string(p);
          record->pages.push_back(page);
        }
        vell_app::Documents batch{record};
        DocumentDataCenter::Instance()->OnNewDocument(batch);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  // No event loop runs here, so delivery has to be complete once the threads are joined: 4 threads
  // x 5 documents = 20.
  ASSERT_EQ(received.size(), 20u);
  std::set<std::string> items;
  std::set<std::string> ids;
  for (const auto& document : received) {
    items.insert(document->item_id);
    ASSERT_EQ(document->document_datas.size(), 3u);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(document->document_datas[p]->page_id, std::to_string(p));
      EXPECT_TRUE(document->document_datas[p]->IsValid());
      ids.insert(document->document_datas[p]->GetDocumentId());
    }
  }
  EXPECT_EQ(items.size(), 20u);
  // Page ids repeat as "0" to "2" in each document, but document ids may not: 20 x 3 = 60.
  EXPECT_EQ(ids.size(), 60u);
}

}  // namespace
}  // namespace vell
