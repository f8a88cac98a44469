// The captured page of a desk: zoom by wheel and pinch, drag, click and double-click, hover,
// the close button, the failed placeholder, the backdrop, the halo and the highlight frame,
// with pages from the simulator through the real memory cache.
#include "view/capture/captured_document_item_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGestureEvent>
#include <QGraphicsRectItem>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QPainter>
#include <QPanGesture>
#include <QPinchGesture>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

#include "support/classroom_fixture.h"
#include "view/capture/captured_document_item_content_view.h"
#include "view/capture/tests/document_items_test_support.h"

namespace vell_test {
namespace {

using vell::CapturedDocumentItemView;
using Step = CapturedDocumentItemView::PinchStep;

class CountingPage : public CapturedDocumentItemView {
 public:
  using CapturedDocumentItemView::CapturedDocumentItemView;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
    ++paints;
    CapturedDocumentItemView::paint(painter, option, widget);
  }
  int paints = 0;
};

// A classroom with pages, a scene with an overlay item and one captured page on it.
class CapturedPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    classroom_ = std::make_unique<ClassroomFixture>(PagesOptions(1));
    std::string error;
    ASSERT_TRUE(classroom_->Start(&error)) << error;
    pages_ = CapturePages(classroom_.get(), 1);
    ASSERT_EQ(pages_.size(), 1u);
    window_ = std::make_unique<SceneWindow>(600, 600);
    overlay_ = new QGraphicsRectItem(0, 0, 600, 600);
    overlay_->setPen(Qt::NoPen);
    window_->scene.addItem(overlay_);
    page_ = new CountingPage(overlay_);
  }
  void TearDown() override {
    window_.reset();
    classroom_.reset();
  }

  // Laid out at `geometry` with the desk's page, its copy ready and painted.
  void ShowPage(const QRectF& geometry) {
    page_->SetItemGeometry(geometry, false);
    ASSERT_TRUE(page_->AddDocument(pages_[0], true, true));
    ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
      page_->update();
      QCoreApplication::processEvents();
      return !page_->PageRect().isNull() && Ready(page_->GetDocumentCaches().back());
    }));
  }

  void Wheel(int delta) {
    QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
    event.setDelta(delta);
    event.setPos(page_->boundingRect().center());
    window_->scene.sendEvent(page_, &event);
  }

  void Mouse(QEvent::Type type, const QPointF& pos) {
    QGraphicsSceneMouseEvent event(type);
    event.setButton(Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    event.setPos(pos);
    event.setScenePos(page_->mapToScene(pos));
    window_->scene.sendEvent(page_, &event);
  }

  void Hover(const QPointF& pos) {
    QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverMove);
    event.setPos(pos);
    event.setScenePos(page_->mapToScene(pos));
    window_->scene.sendEvent(page_, &event);
  }

  int Flush() {
    for (int i = 0; i < 3; ++i)
      QCoreApplication::processEvents();
    return page_->paints;
  }

  std::unique_ptr<ClassroomFixture> classroom_;
  std::vector<std::shared_ptr<vell::DocumentMetadata>> pages_;
  std::unique_ptr<SceneWindow> window_;
  QGraphicsRectItem* overlay_ = nullptr;
  CountingPage* page_ = nullptr;
};

TEST(CapturedPagePinchTest, TheStepRule) {
  struct Case {
    Qt::GestureState state;
    bool scale_changed;
    double total;
    double last_before;
    Step step;
    double last_after;
  };
  const Case cases[] = {
      {Qt::GestureStarted, true, 1.0, -1, Step::kUnhandled, 1.0},  // the first total: a base
      {Qt::GestureUpdated, true, 1.3, 1.0, Step::kZoomIn, 1.3},
      {Qt::GestureUpdated, true, 0.8, 1.3, Step::kZoomOut, 0.8},
      {Qt::GestureUpdated, true, 0.8, 0.8, Step::kUnhandled, 0.8},  // repeated
      {Qt::GestureUpdated, false, 0.8, 0.8, Step::kZoomOut, 0.8},   // no scale change
      {Qt::GestureFinished, false, 0.8, 0.8, Step::kNone, -1},
      {Qt::GestureCanceled, true, 2.0, 1.5, Step::kUnhandled, 2.0},  // forgotten, then a base
      {Qt::GestureStarted, false, 1.0, -1, Step::kNone, -1},
  };
  for (const Case& c : cases) {
    double last = c.last_before;
    EXPECT_EQ(CapturedDocumentItemView::StepForPinch(c.state, c.scale_changed, c.total, &last),
              c.step)
        << c.state << " " << c.total;
    EXPECT_EQ(last, c.last_after) << c.state << " " << c.total;
  }
}

TEST_F(CapturedPageTest, ZoomStopsAtItsLimitsByWheelAndPinchAndTheBackdropFadesIn) {
  ShowPage(QRectF(50, 50, 300, 400));
  EXPECT_EQ(page_->type(), 65538);
  // Not zoomed: no zoom at all.
  Wheel(120);
  EXPECT_EQ(page_->zoom_factor(), 1.0);

  QElapsedTimer fade;
  fade.start();
  page_->SetZoomed(true);
  EXPECT_EQ(page_->GetBackdropOpacity(), 0.0);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return page_->GetBackdropOpacity() == 0.9; }));
  EXPECT_GE(fade.elapsed(), 90);
  // Black at 0.9 x 255 over the backdrop, beside the page.
  {
    window_->scene.setBackgroundBrush(Qt::NoBrush);
    QImage image(600, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    window_->scene.render(&painter, QRectF(0, 0, 600, 600), QRectF(0, 0, 600, 600));
    painter.end();
    EXPECT_EQ(image.pixelColor(52, 52).alpha(), 229);
    window_->scene.setBackgroundBrush(Qt::black);
  }

  // A wheel step goes by its sign; a step past 1.0 does not repaint.
  Wheel(120);
  EXPECT_DOUBLE_EQ(page_->zoom_factor(), 1.1);
  Wheel(-120);
  EXPECT_DOUBLE_EQ(page_->zoom_factor(), 1.0);
  int paints = Flush();
  Wheel(-120);
  EXPECT_EQ(page_->zoom_factor(), 1.0);
  EXPECT_EQ(Flush(), paints);

  // Up to exactly 3.0; the step past it does not repaint, the step back does.
  for (int i = 0; i < 25; ++i)
    Wheel(120);
  EXPECT_EQ(page_->zoom_factor(), 3.0);
  paints = Flush();
  Wheel(120);
  EXPECT_EQ(page_->zoom_factor(), 3.0);
  EXPECT_EQ(Flush(), paints);
  Wheel(-120);
  EXPECT_DOUBLE_EQ(page_->zoom_factor(), 2.9);
  EXPECT_GT(Flush(), paints);

  // A pinch event: the first total sets the base, a growing one zooms in, a repeat is
  // unhandled and does not zoom; a pan gesture zooms out.
  QPinchGesture pinch;
  pinch.setChangeFlags(QPinchGesture::ScaleFactorChanged);
  pinch.setTotalScaleFactor(1.0);
  QGestureEvent first({&pinch});
  EXPECT_FALSE(page_->GestureEvent(&first));
  EXPECT_DOUBLE_EQ(page_->zoom_factor(), 2.9);
  pinch.setTotalScaleFactor(1.25);
  QGestureEvent grown({&pinch});
  page_->GestureEvent(&grown);
  EXPECT_DOUBLE_EQ(page_->zoom_factor(), 3.0);
  QGestureEvent repeated({&pinch});
  EXPECT_FALSE(page_->GestureEvent(&repeated));
  EXPECT_DOUBLE_EQ(page_->zoom_factor(), 3.0);
  QPanGesture pan;
  QGestureEvent panned({&pan});
  page_->GestureEvent(&panned);
  EXPECT_DOUBLE_EQ(page_->zoom_factor(), 2.9);

  // The overlay's zoom animation resets the factor.
  page_->SetZoomAnimating(true);
  EXPECT_EQ(page_->zoom_factor(), 1.0);
}

// Two fingers on the view, through Qt's own pinch recogniser: spreading zooms in, closing out.
TEST_F(CapturedPageTest, SpreadingFingersZoomInAndClosingThemZoomOut) {
  ShowPage(QRectF(50, 50, 300, 400));
  page_->SetZoomed(true);
  // Deleted after the view that saw it.
  std::unique_ptr<QPointingDevice> touchscreen(QTest::createTouchDevice());
  QPointingDevice* device = touchscreen.get();
  QWidget* viewport = window_->view.viewport();
  viewport->setAttribute(Qt::WA_AcceptTouchEvents);
  const QPoint centre =
      window_->view.mapFromScene(page_->mapToScene(page_->boundingRect().center()));
  QTest::touchEvent(viewport, device)
      .press(0, centre - QPoint(20, 0))
      .press(1, centre + QPoint(20, 0));
  for (int step = 1; step <= 6; ++step) {
    QTest::touchEvent(viewport, device)
        .move(0, centre - QPoint(20 + 12 * step, 0))
        .move(1, centre + QPoint(20 + 12 * step, 0));
    QCoreApplication::processEvents();
  }
  QTest::touchEvent(viewport, device)
      .release(0, centre - QPoint(92, 0))
      .release(1, centre + QPoint(92, 0));
  QCoreApplication::processEvents();
  const double spread = page_->zoom_factor();
  EXPECT_GT(spread, 1.0);
  // Closing them zooms back out.
  QTest::touchEvent(viewport, device)
      .press(0, centre - QPoint(92, 0))
      .press(1, centre + QPoint(92, 0));
  for (int step = 1; step <= 6; ++step) {
    QTest::touchEvent(viewport, device)
        .move(0, centre - QPoint(92 - 12 * step, 0))
        .move(1, centre + QPoint(92 - 12 * step, 0));
    QCoreApplication::processEvents();
  }
  QTest::touchEvent(viewport, device)
      .release(0, centre - QPoint(20, 0))
      .release(1, centre + QPoint(20, 0));
  QCoreApplication::processEvents();
  EXPECT_LT(page_->zoom_factor(), spread);
  window_.reset();
}

TEST_F(CapturedPageTest, DragClickDoubleClickHoverAndTheCloseButton) {
  ShowPage(QRectF(50, 50, 300, 400));
  std::vector<std::string> seen;
  QObject::connect(page_, &CapturedDocumentItemView::ItemClicked,
                   [&](CapturedDocumentItemView* item) {
                     EXPECT_EQ(item, page_);
                     seen.push_back("click");
                   });
  QObject::connect(page_, &CapturedDocumentItemView::ItemDoubleClicked,
                   [&](CapturedDocumentItemView*) { seen.push_back("double"); });
  QObject::connect(
      page_, &CapturedDocumentItemView::ItemHovered,
      [&](CapturedDocumentItemView*, bool on) { seen.push_back(on ? "hover" : "unhover"); });
  QObject::connect(page_, &CapturedDocumentItemView::CloseBtnClicked,
                   [&](CapturedDocumentItemView*) { seen.push_back("close"); });

  // Not zoomed: hovering the page reports it, the close button on its corner does not.
  const QRect shown = page_->PageRect();
  ASSERT_TRUE(page_->close_proxy()->isVisible());
  EXPECT_EQ(page_->anchor_rect(), page_->GetDocumentCaches().back()->rect);
  const QPointF button =
      page_->mapFromItem(page_->close_proxy(), page_->close_proxy()->boundingRect().center());
  EXPECT_NEAR(button.x(), page_->anchor_rect().right() + 1, 1);
  EXPECT_NEAR(button.y(), page_->anchor_rect().top(), 1);
  Hover(button + QPointF(-4, 4));  // over the page and the button
  EXPECT_TRUE(seen.empty());
  Hover(shown.center());
  Hover(QPointF(1, 1));
  EXPECT_EQ(seen, (std::vector<std::string>{"hover", "unhover"}));
  seen.clear();
  // A double-click counts only zoomed.
  Mouse(QEvent::GraphicsSceneMouseDoubleClick, shown.center());
  EXPECT_TRUE(seen.empty());

  // The close button, clicked in the view.
  const QPoint on_view = window_->view.mapFromScene(
      page_->close_proxy()->mapToScene(page_->close_proxy()->boundingRect().center()));
  QTest::mouseClick(window_->view.viewport(), Qt::LeftButton, {}, on_view);
  EXPECT_EQ(seen, (std::vector<std::string>{"close"}));
  seen.clear();

  // Zoomed: a drag moves the page by whole pixels and never clicks.
  page_->SetZoomed(true);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return page_->GetBackdropOpacity() == 0.9; }));
  const QRect zoomed = page_->PageRect();
  ASSERT_FALSE(zoomed.isNull());
  const QPointF start = zoomed.center();
  Mouse(QEvent::GraphicsSceneMousePress, start);
  Mouse(QEvent::GraphicsSceneMouseMove, start + QPointF(3.4, 2.6));
  EXPECT_EQ(page_->pan(), QPoint(3, 3));
  Mouse(QEvent::GraphicsSceneMouseMove, start + QPointF(-6.6, 2.6));
  EXPECT_EQ(page_->pan(), QPoint(-7, 3));
  EXPECT_EQ(page_->PageRect(), zoomed.translated(-7, 3));
  Mouse(QEvent::GraphicsSceneMouseRelease, start + QPointF(-6.6, 2.6));
  EXPECT_TRUE(seen.empty());
  Mouse(QEvent::GraphicsSceneMouseDoubleClick, page_->PageRect().center());
  EXPECT_EQ(seen, (std::vector<std::string>{"double"}));
  seen.clear();
  // A click beside the zoomed page is a click (the overlay zooms out on it).
  Mouse(QEvent::GraphicsSceneMousePress, QPointF(1, 1));
  Mouse(QEvent::GraphicsSceneMouseRelease, QPointF(1, 1));
  EXPECT_EQ(seen, (std::vector<std::string>{"click"}));
  // Nothing while the overlay animates.
  seen.clear();
  page_->SetZoomAnimating(true);
  Mouse(QEvent::GraphicsSceneMousePress, QPointF(1, 1));
  Mouse(QEvent::GraphicsSceneMouseRelease, QPointF(1, 1));
  EXPECT_TRUE(seen.empty());
}

TEST_F(CapturedPageTest, TheHaloTheHighlightAndAPageBeforeItsGeometry) {
  // Added before any geometry: nothing to draw yet, then drawn after the geometry comes.
  ASSERT_TRUE(page_->AddDocument(pages_[0], true, true));
  EXPECT_TRUE(page_->anchor_rect().isNull());
  const QRectF geometry(100, 100, 300, 400);
  page_->SetItemGeometry(geometry, false);
  EXPECT_FALSE(page_->anchor_rect().isNull());
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
    page_->update();
    return ColourDistance(window_->Grab().pixelColor(geometry.center().toPoint()), Qt::black) > 100;
  }));
  const QRect shown = page_->PageRect().translated(geometry.topLeft().toPoint());
  const QPoint beside = shown.topLeft() + QPoint(-8, shown.height() / 2);
  // The white halo around the page comes at a later paint, once rendered.
  EXPECT_TRUE(ClassroomFixture::WaitFor([&] {
    page_->update();
    return qGray(window_->Grab().pixel(beside)) > 40;
  }));
  // Not while the overlay animates.
  page_->SetZoomAnimating(true);
  page_->update();
  EXPECT_EQ(qGray(window_->Grab().pixel(beside)), 0);
  page_->SetZoomAnimating(false);

  // Highlighted: a green 4 px frame 5 px outside the geometry.
  const QPoint frame = geometry.topLeft().toPoint() + QPoint(-5, 200);
  EXPECT_NE(window_->Grab().pixelColor(frame), QColor(Qt::green));
  page_->highlighted = true;
  page_->update();
  const QImage grab = window_->Grab();
  EXPECT_EQ(grab.pixelColor(frame), QColor(Qt::green));
  EXPECT_EQ(grab.pixelColor(frame + QPoint(-1, 0)), QColor(Qt::green));
  EXPECT_NE(grab.pixelColor(frame + QPoint(4, 0)), QColor(Qt::green));
}

TEST_F(CapturedPageTest, AFailedDeskShowsThePlaceholderWithTheCloseButtonOnItsCorner) {
  struct Case {
    const char* name;
    bool failed_first;
  };
  for (const Case& c :
       {Case{"failed, then laid out", true}, Case{"laid out, then failed", false}}) {
    SCOPED_TRACE(c.name);
    auto* page = new CapturedDocumentItemView(overlay_);
    const QRectF geometry(150, 100, 300, 300);
    if (c.failed_first)
      page->SetFailed(true);
    page->SetItemGeometry(geometry, false);
    if (!c.failed_first)
      page->SetFailed(true);
    EXPECT_TRUE(page->failed());
    ASSERT_FALSE(page->anchor_rect().isNull());
    ASSERT_TRUE(page->close_proxy()->isVisible());
    const QPointF button =
        page->close_proxy()->mapToScene(page->close_proxy()->boundingRect().center());
    const QPointF corner =
        page->mapToScene(QPointF(page->anchor_rect().right() + 1, page->anchor_rect().top()));
    EXPECT_NEAR(button.x(), corner.x(), 1);
    EXPECT_NEAR(button.y(), corner.y(), 1);
    // The red placeholder page is drawn (red left of its white mark).
    EXPECT_TRUE(ClassroomFixture::WaitFor([&] {
      page->update();
      const QColor centre =
          window_->Grab().pixelColor(geometry.center().toPoint() + QPoint(-60, 0));
      return centre.red() > 150 && centre.green() < 120;
    }));
    delete page;
  }
}

}  // namespace
}  // namespace vell_test
