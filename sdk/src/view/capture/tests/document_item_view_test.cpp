// The document card: which pages it accepts, how it stacks the three newest, its badge, its
// click-to-select and its glow, with pages from the simulator through the real memory cache.
#include "view/capture/document_item_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <memory>

#include "support/classroom_fixture.h"
#include "view/base/indicator_progress_view.h"
#include "view/capture/document_selection_item_view.h"
#include "view/capture/nobackgroud_widget_proxy_item.h"
#include "view/capture/tests/document_items_test_support.h"

namespace vell_test {
namespace {

using vell::DocumentItemView;
using vell::DocumentMetadata;

const QColor kCardFill(239, 243, 246);

// Counts its own paints.
class CountingCard : public DocumentItemView {
 public:
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
    ++paints;
    DocumentItemView::paint(painter, option, widget);
  }
  int paints = 0;
};

// The rightmost column (scene x) inside `area` whose pixel is not the card's fill.
int RightmostPagePixel(const QImage& grab, const QRect& area) {
  int rightmost = -1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (ColourDistance(grab.pixelColor(x, y), kCardFill) > 20)
        rightmost = std::max(rightmost, x);
    }
  }
  return rightmost;
}

// The right edge of `rect` turned by `degrees` about its centre (its top right corner).
double TurnedRight(const QRect& rect, double degrees) {
  const double radians = degrees * M_PI / 180.0;
  return QRectF(rect).center().x() + rect.width() / 2.0 * std::cos(radians) +
         rect.height() / 2.0 * std::sin(radians);
}

TEST(DocumentItemViewTest, RefusesBadPagesAndStacksTheThreeNewestTurnedBehind) {
  ClassroomFixture classroom(PagesOptions(4));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  const auto pages = CapturePages(&classroom, 4);
  ASSERT_EQ(pages.size(), 4u);

  SceneWindow window(900, 300);
  auto* card = new DocumentItemView();
  window.scene.addItem(card);
  // Room on both sides of the page for the turned ones; the page fits the height.
  const QSize page = pages[0]->size;
  const int page_width = page.width() * 240 / page.height();
  const QRectF geometry(20, 20, page_width + 300, 250);
  EXPECT_TRUE(card->SetGeometry(geometry, true, true));
  EXPECT_EQ(card->type(), 65538);
  EXPECT_EQ(card->pos(), geometry.topLeft());

  // Refused: no metadata, an empty id, no size; and the same page twice.
  auto no_id = std::make_shared<DocumentMetadata>(*pages[0]);
  no_id->document_id.clear();
  auto no_size = std::make_shared<DocumentMetadata>(*pages[0]);
  no_size->size = QSize(0, 0);
  auto flat = std::make_shared<DocumentMetadata>(*pages[0]);
  flat->size = QSize(100, 0);
  for (const auto& bad : {std::shared_ptr<DocumentMetadata>(), no_id, no_size, flat})
    EXPECT_FALSE(card->AddDocument(bad, true, true));
  EXPECT_TRUE(card->GetDocumentCaches().empty());

  // A page appended without layout has no copy, and an equal geometry lays nothing out.
  ASSERT_TRUE(card->AddDocument(pages[0], false, false));
  EXPECT_FALSE(card->AddDocument(pages[0], true, true));
  EXPECT_EQ(card->GetDocumentCaches().size(), 1u);
  EXPECT_FALSE(card->SetGeometry(geometry, true, true));
  EXPECT_FALSE(card->GetDocumentCaches().back()->cache);
  card->Relayout();
  ASSERT_TRUE(card->GetDocumentCaches().back()->cache);

  const QRect inside = geometry.toRect().adjusted(3, 3, -3, -3);
  struct Step {
    int pages;
    double newest_turn;  // the angle of the page that sticks out most
  };
  for (const Step& step : {Step{1, 0}, Step{2, 5}, Step{3, 10}, Step{4, 10}}) {
    SCOPED_TRACE(step.pages);
    if (step.pages > 1) {
      ASSERT_TRUE(card->AddDocument(pages[step.pages - 1], true, true));
    }
    auto entries = card->GetDocumentCaches();
    ASSERT_EQ(entries.size(), static_cast<size_t>(step.pages));
    // Only the three newest keep copies after a trimmed add.
    for (size_t i = 0; i < entries.size(); ++i)
      EXPECT_EQ(entries[i]->cache != nullptr, i + 3 >= entries.size()) << i;
    ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
      for (size_t i = entries.size() >= 3 ? entries.size() - 3 : 0; i < entries.size(); ++i) {
        if (!Ready(entries[i]))
          return false;
      }
      return true;
    }));
    const QImage grab = window.Grab();
    // The newest is in front, untouched and at its copy's size.
    const auto newest = entries.back();
    const QImage image = newest->GetImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), newest->rect.size());
    const QRect shown = newest->rect.translated(geometry.topLeft().toPoint());
    const QRect interior(1, 1, image.width() - 2, image.height() - 2);
    EXPECT_EQ(grab.copy(interior.translated(shown.topLeft())), image.copy(interior));
    // The one behind that sticks out most is turned by the expected angle.
    const double expected = geometry.left() + TurnedRight(newest->rect, step.newest_turn);
    EXPECT_NEAR(RightmostPagePixel(grab, inside), expected, 2.5);
  }
}

TEST(DocumentItemViewTest, TheBadgeTheClickAndTheGlow) {
  ClassroomFixture classroom(PagesOptions(3));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  const auto pages = CapturePages(&classroom, 3);
  ASSERT_EQ(pages.size(), 3u);

  SceneWindow window(500, 500);
  auto* card = new DocumentItemView();
  window.scene.addItem(card);
  const QRectF geometry(100, 100, 240, 300);
  ASSERT_TRUE(card->SetGeometry(geometry, true, true));
  for (const auto& page : pages)
    ASSERT_TRUE(card->AddDocument(page, true, true));
  auto entries = card->GetDocumentCaches();
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return Ready(entries.back()); }));

  // The badge: off unless turned on; then a red circle at the top right with white text.
  const QPoint ring(static_cast<int>(geometry.right()) - 10, static_cast<int>(geometry.top()) + 2);
  const QColor red(QStringLiteral("#f84838"));
  EXPECT_GT(ColourDistance(window.Grab().pixelColor(ring), red), 30);
  card->SetBadgeVisible(true);
  card->update();
  QImage grab = window.Grab();
  EXPECT_LE(ColourDistance(grab.pixelColor(ring), red), 6);
  int white = 0;
  for (int y = 4; y < 16; ++y) {
    for (int x = 4; x < 16; ++x) {
      if (ColourDistance(grab.pixelColor(static_cast<int>(geometry.right()) - 20 + x,
                                         static_cast<int>(geometry.top()) + y),
                         Qt::white) < 40)
        ++white;
    }
  }
  EXPECT_GT(white, 3);

  // A release more than 10 units away does not select; one within 10 does.
  int changes = 0;
  bool last = false;
  QObject::connect(card, &DocumentItemView::SelectionChanged, [&](bool selected) {
    ++changes;
    last = selected;
  });
  const QPoint press = geometry.center().toPoint();
  QTest::mousePress(window.view.viewport(), Qt::LeftButton, {}, press);
  QTest::mouseRelease(window.view.viewport(), Qt::LeftButton, {}, press + QPoint(11, 0));
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(card->selected());
  QTest::mousePress(window.view.viewport(), Qt::LeftButton, {}, press);
  QTest::mouseRelease(window.view.viewport(), Qt::LeftButton, {}, press + QPoint(10, -10));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(last);

  // Selected, the glow's 5 px frame lies over the card's edge; unselected it is gone.
  ASSERT_TRUE(card->selection_item());
  EXPECT_EQ(card->selection_item()->type(), 65539);
  EXPECT_TRUE(card->selection_item()->isVisible());
  const QColor blue(16, 119, 249);
  const QPoint edge(static_cast<int>(geometry.left()), static_cast<int>(geometry.center().y()));
  grab = window.Grab();
  for (int dx = -2; dx <= 2; ++dx)
    EXPECT_EQ(grab.pixelColor(edge + QPoint(dx, 0)), blue) << dx;
  EXPECT_EQ(card->selection_item()->mapRectToScene(card->selection_item()->frame_rect()), geometry);
  EXPECT_TRUE(card->SetSelected(false));
  EXPECT_FALSE(card->selection_item()->isVisible());
  grab = window.Grab();
  EXPECT_NE(grab.pixelColor(edge), blue);

  // Clear empties the card and hides the progress line (which never shows).
  ASSERT_TRUE(card->progress_proxy());
  EXPECT_FALSE(card->progress_proxy()->isVisible());
  EXPECT_EQ(card->progress_view()->objectName(), "documentItemViewProgressView");
  card->Clear();
  EXPECT_TRUE(card->GetDocumentCaches().empty());
  EXPECT_FALSE(card->progress_proxy()->isVisible());
}

TEST(DocumentItemViewTest, AnotherAspectIsFittedAndAReadyCopyRepaintsOnce) {
  ClassroomFixture classroom(PagesOptions(1));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  const auto pages = CapturePages(&classroom, 1);
  ASSERT_EQ(pages.size(), 1u);

  SceneWindow window(700, 300);
  auto* card = new CountingCard();
  window.scene.addItem(card);
  int updates = 0;
  int metadata_changes = 0;
  QObject::connect(card, &DocumentItemView::DocumentCacheUpdated, [&] { ++updates; });
  QObject::connect(
      card, &DocumentItemView::DocumentMetadataChanged,
      [&](std::shared_ptr<DocumentMetadata> page) { metadata_changes += page == pages[0]; });
  // Much wider than any page: the page fits the height and is centred across.
  const QRectF geometry(10, 10, 613, 211);
  ASSERT_TRUE(card->SetGeometry(geometry, true, true));
  ASSERT_TRUE(card->AddDocument(pages[0], true, true));
  EXPECT_EQ(metadata_changes, 1);
  const auto entry = card->GetDocumentCaches().back();
  const QRect target = QRect(0, 0, 613, 211).adjusted(5, 5, -5, -5);
  EXPECT_TRUE(target.contains(entry->rect));
  EXPECT_EQ(entry->rect.height(), target.height());
  EXPECT_LE(std::abs(entry->rect.center().x() - target.center().x()), 1);
  EXPECT_NEAR(static_cast<double>(entry->rect.width()) / entry->rect.height(),
              static_cast<double>(pages[0]->size.width()) / pages[0]->size.height(), 0.02);
  ASSERT_TRUE(entry->cache);
  EXPECT_EQ(entry->cache->size(), entry->rect.size());

  const int paints_before = card->paints;
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return updates > 0; }));
  EXPECT_TRUE(Ready(entry));
  EXPECT_EQ(entry->GetImage().size(), entry->rect.size());
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return card->paints > paints_before; }));
  QTest::qWait(100);
  EXPECT_EQ(updates, 1);
  // The left of the page is drawn where the entry says, the card's fill just beside it.
  const QImage grab = window.Grab();
  const QPoint left = entry->rect.topLeft() + geometry.topLeft().toPoint();
  EXPECT_EQ(grab.pixelColor(left + QPoint(-2, entry->rect.height() / 2)), kCardFill);
  EXPECT_EQ(grab.pixelColor(left + QPoint(0, entry->rect.height() / 2)), QColor(Qt::gray));
}

}  // namespace
}  // namespace vell_test
