// Document cards deleted while the memory cache's loaders are still loading their copies: the
// notifications queued for them, or emitted on the loader threads while they go, reach no
// deleted card.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsRectItem>

#include <memory>
#include <vector>

#include "support/classroom_fixture.h"
#include "view/base/document/document_cache_manager.h"
#include "view/capture/captured_document_item_view.h"
#include "view/capture/document_item_view.h"
#include "view/capture/tests/document_items_test_support.h"

namespace vell_test {
namespace {

using vell::CapturedDocumentItemView;
using vell::DocumentCache;
using vell::DocumentItemView;

TEST(DocumentItemsLifetimeTest, CardsDeletedWhileTheirCopiesLoadReceiveNothing) {
  ClassroomFixture classroom(PagesOptions(2));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  const auto pages = CapturePages(&classroom, 2);
  ASSERT_EQ(pages.size(), 2u);

  SceneWindow window(200, 200);
  auto* overlay = new QGraphicsRectItem(0, 0, 200, 200);
  window.scene.addItem(overlay);
  std::vector<std::shared_ptr<DocumentCache>> requested;
  int signalled = 0;
  QObject counter;
  QObject::connect(vell::DocumentCacheManager::Instance(),
                   &vell::DocumentCacheManager::DocumentCacheUpdated, &counter,
                   [&](std::shared_ptr<DocumentCache>, auto, double) { ++signalled; });

  // Each round asks for copies at sizes not asked before, then deletes the cards at once or
  // after letting a part of the notifications through.
  for (int round = 0; round < 12; ++round) {
    std::vector<DocumentItemView*> cards;
    for (int i = 0; i < 4; ++i) {
      DocumentItemView* card =
          (i % 2) ? new CapturedDocumentItemView(overlay) : new DocumentItemView(overlay);
      const int width = 40 + round * 4 + i;
      if (auto* captured = qobject_cast<CapturedDocumentItemView*>(card))
        captured->SetItemGeometry(QRectF(5, 5, width, width + 20), true);
      else
        card->SetGeometry(QRectF(5, 5, width, width + 20), true, true);
      EXPECT_TRUE(card->AddDocument(pages[(round + i) % 2], true, true));
      for (const auto& entry : card->GetDocumentCaches()) {
        if (entry->cache)
          requested.push_back(entry->cache);
      }
      cards.push_back(card);
    }
    if (round % 3 == 1)
      QCoreApplication::processEvents();
    for (DocumentItemView* card : cards)
      delete card;
  }
  ASSERT_FALSE(requested.empty());
  // Every copy arrives and its notification is delivered here, and to no deleted card.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
    for (const auto& cache : requested) {
      if (!cache->IsReady())
        return false;
    }
    return true;
  }));
  EXPECT_TRUE(
      ClassroomFixture::WaitFor([&] { return signalled >= static_cast<int>(requested.size()); }));
  // The overlay keeps no close button of a deleted page.
  EXPECT_TRUE(overlay->childItems().empty());
}

}  // namespace
}  // namespace vell_test
