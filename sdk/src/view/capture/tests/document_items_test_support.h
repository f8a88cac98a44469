// Shared set-up of the document item tests: a classroom whose desks' pages came through the
// real intake into the memory cache, and a scene shown in an offscreen view whose widget
// coordinates are the scene's.
#ifndef SDK_SRC_VIEW_CAPTURE_TESTS_DOCUMENT_ITEMS_TEST_SUPPORT_H_
#define SDK_SRC_VIEW_CAPTURE_TESTS_DOCUMENT_ITEMS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "support/classroom_fixture.h"
#include "view/base/document/document.h"
#include "view/base/document/document_metadata.h"
#include "view/base/view_meta_types.h"
#include "view/capture/document_cache_ui.h"

namespace vell_test {

// Captures `desks` desks once each and hands out the pages' metadata, in desk order.
inline std::vector<std::shared_ptr<vell::DocumentMetadata>> CapturePages(
    ClassroomFixture* classroom,
    int desks) {
  std::vector<std::string> items;
  for (int n = 1; n <= desks; ++n)
    items.push_back((n < 10 ? "desk-0" : "desk-") + std::to_string(n));
  std::vector<std::shared_ptr<vell::DocumentMetadata>> pages;
  if (classroom->CaptureDesks(items).empty() ||
      !classroom->WaitForDocuments(static_cast<size_t>(desks)))
    return pages;
  for (const std::string& item : items) {
    for (const auto& document : classroom->documents()) {
      if (document->item_id == item) {
        pages.push_back(document->GetFirstMetadata());
        break;
      }
    }
  }
  return pages;
}

inline ClassroomFixture::Options PagesOptions(int seats) {
  ClassroomFixture::Options options;
  options.scenario_json = R"({"seats": )" + std::to_string(seats) + "}";
  options.document_intake = true;
  return options;
}

// A scene of `width` x `height` in a frameless view at the same size, shown.
struct SceneWindow {
  SceneWindow(int width, int height) : view(&scene) {
    vell::RegisterViewMetaTypes();
    scene.setSceneRect(0, 0, width, height);
    scene.setBackgroundBrush(Qt::black);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.resize(width, height);
    view.show();
  }
  QImage Grab() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  QGraphicsScene scene;
  QGraphicsView view;
};

inline bool Ready(const std::shared_ptr<vell::DocumentCacheUI>& entry) {
  return entry && !entry->GetImage().isNull();
}

inline int ColourDistance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
         std::abs(a.blue() - b.blue());
}

}  // namespace vell_test

#endif  // SDK_SRC_VIEW_CAPTURE_TESTS_DOCUMENT_ITEMS_TEST_SUPPORT_H_
