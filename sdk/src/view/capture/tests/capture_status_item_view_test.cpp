// The capture status overlay against the simulator through the real model: captures on the
// capture sheets and straight through the capture-document manager, the pages over the desks,
// highlights, visibility, the refusal toasts, zoom, hover wobble, closing pages, the tiles it
// lists and what it paints.
#include "view/capture/capture_status_item_view.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "support/log_capture.h"
#include "view/capture/inner_view.h"
#include "view/capture/patrol_widget_view.h"
#include "view/capture/tests/capture_status_test_support.h"
#include "view/patrollesson/item_view.h"

namespace vell_test {
namespace {

using vell::CapturedDocumentItemView;
using vell::CaptureStatusItemView;

const char kZoomRefusal[] = "cannot zoom the document when capturing, please wait";
const char kFailedRefusal[] = "the document is failed, cannot zoom the document";
const char kNoCapture[] = "no capture status, please capture the document first";
const char kCloseRefusal[] = "cannot close the capture status view when capturing, please wait";

// A tile stand-in beneath the overlay that counts the presses reaching it.
class PressCounter : public QGraphicsRectItem {
 public:
  using QGraphicsRectItem::QGraphicsRectItem;
  int presses = 0;

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

TEST(CaptureStatusPageGeometryTest, NinetyPercentRoundedHalvesAwayFromZeroAboutTheCentre) {
  struct Case {
    QRectF desk;
    QRectF page;
  };
  const Case cases[] = {
      // 185 x 245 -> 166.5 x 220.5 -> 167 x 221 about the integer centre (112, 222).
      {QRectF(20, 100, 185, 245), QRectF(29, 112, 167, 221)},
      {QRectF(0, 0, 100, 200), QRectF(5, 10, 90, 180)},
      // 15 x 5 -> 13.5 x 4.5 -> 14 x 5.
      {QRectF(10, 10, 15, 5), QRectF(11, 10, 14, 5)},
      // A fractional desk is aligned outward first: (0.5, 0.5, 10, 10) -> (0, 0, 11, 11).
      {QRectF(0.5, 0.5, 10, 10), QRectF(1, 1, 10, 10)},
      {QRectF(), QRectF(0, 0, 0, 0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CaptureStatusItemView::PageGeometry(c.desk), c.page)
        << c.desk.x() << " " << c.desk.width();
}

class CaptureStatusTest : public OverlayTest {};

TEST_F(CaptureStatusTest, AStartedCaptureShowsLogsAndPlacesOnePagePerDesk) {
  StartClassroom(OverlayOptions(4), 4);
  ASSERT_FALSE(overlay_->isVisible());
  EXPECT_EQ(overlay_->zValue(), 0.5);
  ScopedLogCapture log;
  const std::string id = CaptureSheet({1, 3});
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(overlay_->isVisible());
  EXPECT_TRUE(overlay_->IsCapturing());
  // The manager files the capture with the same line; the overlay adds its own.
  EXPECT_EQ(log.Count("capture tasks started which capture id is " + id +
                      " capture type is CAPTURE_TYPE_MULTI test uid is 1"),
            2u);
  ASSERT_EQ(overlay_->items().size(), 2u);
  for (int n : {1, 3}) {
    CapturedDocumentItemView* page = Page(n);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentItem(), overlay_);
    EXPECT_EQ(page->zValue(), 0.5);
    EXPECT_EQ(page->GetGeometry(), CaptureStatusItemView::PageGeometry(DeskRect(n)));
    EXPECT_EQ(page->home_geometry(), page->GetGeometry());
    EXPECT_FALSE(page->highlighted);
  }
  ASSERT_TRUE(WaitPages({1, 3}));
  ASSERT_TRUE(WaitEnded());
  EXPECT_TRUE(overlay_->isVisible());
  for (int n : {1, 3})
    EXPECT_FALSE(Page(n)->failed());
}

TEST_F(CaptureStatusTest, HighlightsOnlyTheDesksOfALaterNonAllCaptureOfTheSameTest) {
  StartClassroom(OverlayOptions(4), 4);
  ASSERT_FALSE(CaptureSheet({1, 2}).empty());
  ASSERT_TRUE(WaitEnded());
  EXPECT_FALSE(Page(1)->highlighted);  // the sheet's only capture
  EXPECT_EQ(overlay_->test_uid(), 1u);

  // A second MULTI capture of the same test: its own desks light up, the rest go dark.
  ASSERT_TRUE(Request("second", {2, 3}, vell::CAPTURE_TYPE_MULTI, 1));
  EXPECT_FALSE(Page(1)->highlighted);
  EXPECT_TRUE(Page(2)->highlighted);
  EXPECT_TRUE(Page(3)->highlighted);
  ASSERT_TRUE(WaitEnded());

  // ALL never highlights, and clears the desks it does not name.
  ASSERT_TRUE(Request("third", {1}, vell::CAPTURE_TYPE_ALL, 1));
  for (int n : {1, 2, 3})
    EXPECT_FALSE(Page(n)->highlighted) << n;
  ASSERT_TRUE(WaitEnded());
  // Pages of desks outside a capture keep their page and place.
  EXPECT_FALSE(Page(3)->GetDocumentCaches().empty());
  EXPECT_EQ(Page(3)->GetGeometry(), CaptureStatusItemView::PageGeometry(DeskRect(3)));
}

TEST_F(CaptureStatusTest, TwoTasksOfOneDeskShareOnePageAndOneClickRunsTheHandlerOnce) {
  StartClassroom(OverlayOptions(4), 4);
  ASSERT_FALSE(CaptureSheet({4}).empty());
  ASSERT_TRUE(WaitEnded());
  ASSERT_TRUE(Request("twice", {4, 4}, vell::CAPTURE_TYPE_MULTI, 1));
  EXPECT_EQ(overlay_->items().size(), 1u);
  ASSERT_TRUE(WaitPages({4}));
  ASSERT_TRUE(WaitEnded());
  int starts = 0;
  QObject::connect(overlay_->zoom_animation(), &QAbstractAnimation::stateChanged,
                   [&](QAbstractAnimation::State state, QAbstractAnimation::State) {
                     if (state == QAbstractAnimation::Running)
                       ++starts;
                   });
  CapturedDocumentItemView* page = Page(4);
  emit page->ItemClicked(page);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(overlay_->zoom_animation()->endValue().toRectF(), overlay_->boundingRect());
}

TEST_F(CaptureStatusTest, StatusChangesReShowTheOverlayOnlyWhileCapturing) {
  StartClassroom(OverlayOptions(2, 1500, 300), 2);
  vell::PatrolWidgetView tools;
  overlay_->SetPatrolWidgetView(&tools);
  const std::string id = CaptureSheet({1, 2});
  ASSERT_FALSE(id.empty());
  // The teacher hides it mid-capture; the next status change brings it back.
  tools.show_capture_status_button()->click();
  EXPECT_FALSE(overlay_->isVisible());
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return overlay_->isVisible(); }));
  ASSERT_TRUE(WaitEnded());
  // After the end a changed record no longer shows it.
  tools.show_capture_status_button()->click();
  EXPECT_FALSE(overlay_->isVisible());
  auto status = Manager::Instance()->GetCaptureStatus(id);
  ASSERT_NE(status, nullptr);
  status->items[0]->changed = true;
  emit Manager::Instance()->CaptureDocumentTasksStatusChanged(id, status);
  QCoreApplication::processEvents();
  EXPECT_FALSE(overlay_->isVisible());
  // The button shows it again (the sheet has captures), with every highlight off.
  Page(1)->highlighted = true;
  tools.show_capture_status_button()->click();
  EXPECT_TRUE(overlay_->isVisible());
  EXPECT_FALSE(Page(1)->highlighted);
}

TEST_F(CaptureStatusTest, ANewSheetHidesAndEmptiesTheOverlayAndKeepsItsPages) {
  StartClassroom(OverlayOptions(3), 3);
  ASSERT_FALSE(CaptureSheet({1, 2}).empty());
  ASSERT_TRUE(WaitPages({1, 2}));
  ASSERT_TRUE(WaitEnded());
  CapturedDocumentItemView* first = Page(1);
  // What the overlay holds once both sheet signals ran, before the new capture starts.
  struct Seen {
    bool visible = true;
    std::string capture_id = "unset";
    size_t items = 0;
    size_t pages = 1;
    uint32_t test_uid = 0;
  } seen;
  QObject receiver;
  QObject::connect(vell::CaptureManager::Instance(), &vell::CaptureManager::SheetIndexChanged,
                   &receiver, [&](int, uint32_t) {
                     seen.visible = overlay_->isVisible();
                     seen.capture_id = overlay_->capture_id();
                     seen.items = overlay_->items().size();
                     seen.pages = first->GetDocumentCaches().size();
                     seen.test_uid = overlay_->test_uid();
                   });
  overlay_->hover_timer()->start();
  const std::string next = CaptureSheet({3});
  ASSERT_FALSE(next.empty());
  EXPECT_FALSE(seen.visible);
  EXPECT_EQ(seen.capture_id, "");
  EXPECT_EQ(seen.items, 2u);
  EXPECT_EQ(seen.pages, 0u);
  EXPECT_EQ(seen.test_uid, 2u);
  EXPECT_FALSE(overlay_->hover_timer()->isActive());
  // The new capture shows it again; the old pages stay empty where they were.
  EXPECT_TRUE(overlay_->isVisible());
  EXPECT_EQ(Page(1), first);
  EXPECT_TRUE(first->GetDocumentCaches().empty());
  ASSERT_TRUE(WaitEnded());

  // Clear empties the pages and the capture id; the pages stay.
  ASSERT_TRUE(WaitPages({3}));
  overlay_->Clear();
  EXPECT_EQ(overlay_->capture_id(), "");
  EXPECT_EQ(overlay_->items().size(), 3u);
  EXPECT_TRUE(Page(3)->GetDocumentCaches().empty());
}

TEST_F(CaptureStatusTest, TheButtonTogglesAndRefusesWithoutACaptureAndClicksNeverPassThrough) {
  StartClassroom(OverlayOptions(2), 2);
  vell::PatrolWidgetView tools;
  overlay_->SetPatrolWidgetView(&tools);
  // Nothing captured on this sheet: a toast, the overlay stays hidden.
  tools.show_capture_status_button()->click();
  EXPECT_FALSE(overlay_->isVisible());
  EXPECT_EQ(ToastText(), kNoCapture);
  EXPECT_EQ(vell::Toast::Instance()->HideTimer()->interval(), 3000);

  auto* tile = new PressCounter(0, 0, kWidth, kHeight);
  tile->setZValue(0);
  scene_->addItem(tile);
  const QPoint spot(kWidth - 20, 20);  // beside every desk
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, spot);
  EXPECT_EQ(tile->presses, 1);

  ASSERT_FALSE(CaptureSheet({1}).empty());
  ASSERT_TRUE(WaitEnded());
  ASSERT_TRUE(overlay_->isVisible());
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, spot);
  EXPECT_EQ(tile->presses, 1);
  EXPECT_EQ(scene_->mouseGrabberItem(), nullptr);  // released again

  tools.show_capture_status_button()->click();
  EXPECT_FALSE(overlay_->isVisible());
  tools.show_capture_status_button()->click();
  EXPECT_TRUE(overlay_->isVisible());
}

TEST_F(CaptureStatusTest, RefusalToastsCarryTheirTextsInEnglishAndChinese) {
  StartClassroom(OverlayOptions(2, 20000, 300), 2);
  const std::string id = CaptureSheet({1, 2});
  ASSERT_FALSE(id.empty());
  CapturedDocumentItemView* page = Page(1);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return Record(id, 1)->status == 2; }));
  // Zoom while capturing.
  emit page->ItemClicked(page);
  EXPECT_EQ(ToastText(), kZoomRefusal);
  EXPECT_EQ(overlay_->zoom_animation()->state(), QAbstractAnimation::Stopped);
  // Close while desks are queued: a double-click on the overlay refuses.
  HideToast();
  QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, QPoint(kWidth - 20, 20));
  EXPECT_EQ(ToastText(), kCloseRefusal);
  EXPECT_TRUE(overlay_->isVisible());
  EXPECT_EQ(vell::Toast::Instance()->HideTimer()->interval(), 3000);

  QTranslator translator;
  ASSERT_TRUE(translator.load(":/languages/vell.ui_zh_CN.qm"));
  QCoreApplication::installTranslator(&translator);
  emit page->ItemDoubleClicked(page);
  EXPECT_EQ(ToastText(), QString::fromUtf8("当前正在采集文档，无法查看文档，请稍后再试"));
  overlay_->TryClose();
  EXPECT_EQ(ToastText(), QString::fromUtf8("当前正在采集文档，请稍后再试"));
  QCoreApplication::removeTranslator(&translator);
  ASSERT_TRUE(vell::CaptureManager::Instance()->StopCapture());
  ASSERT_TRUE(WaitEnded());

  // A new sheet without a capture: the button's refusal, in Chinese too.
  vell::PatrolWidgetView tools;
  overlay_->SetPatrolWidgetView(&tools);
  overlay_->OnSheetIndexChanged(9, 9);
  tools.show_capture_status_button()->click();  // visible: hides
  tools.show_capture_status_button()->click();
  EXPECT_EQ(ToastText(), kNoCapture);
  QCoreApplication::installTranslator(&translator);
  tools.show_capture_status_button()->click();
  EXPECT_EQ(ToastText(), QString::fromUtf8("当前页无采集到的文档，请先采集文档"));
  // A failed page, once the capture is over.
  page->SetFailed(true);
  emit page->ItemClicked(page);
  EXPECT_EQ(ToastText(), QString::fromUtf8("当前对象没有采集到的文档，无法查看文档，请重新采集"));
  QCoreApplication::removeTranslator(&translator);
  emit page->ItemClicked(page);
  EXPECT_EQ(ToastText(), kFailedRefusal);
}

TEST_F(CaptureStatusTest, WithEmulatedLossSomePagesFailAndClickingOneRefuses) {
  setenv(vell::Application::kEmulatedLossDocumentVariable, "1", 1);
  std::srand(7);
  StartClassroom(OverlayOptions(12), 12);
  const std::vector<int> desks = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_FALSE(CaptureSheet(desks).empty());
  ASSERT_TRUE(WaitPages(desks));
  ASSERT_TRUE(WaitEnded());
  unsetenv(vell::Application::kEmulatedLossDocumentVariable);
  std::vector<CapturedDocumentItemView*> failed;
  std::vector<CapturedDocumentItemView*> shown;
  for (int n : desks)
    (Page(n)->failed() ? failed : shown).push_back(Page(n));
  ASSERT_FALSE(failed.empty());
  ASSERT_FALSE(shown.empty());
  emit failed[0]->ItemClicked(failed[0]);
  EXPECT_EQ(ToastText(), kFailedRefusal);
  EXPECT_EQ(overlay_->zoom_animation()->state(), QAbstractAnimation::Stopped);
  // A failed page does not wobble either.
  overlay_->OnItemHovered(failed[0], true);
  EXPECT_EQ(overlay_->hovered_item(), nullptr);
}

TEST_F(CaptureStatusTest, AClickZoomsToTheWholeOverlayAndTheNextOneZoomsHome) {
  StartClassroom(OverlayOptions(2), 2);
  ASSERT_FALSE(CaptureSheet({1}).empty());
  ASSERT_TRUE(WaitPages({1}));
  ASSERT_TRUE(WaitEnded());
  CapturedDocumentItemView* page = Page(1);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
    page->update();
    QCoreApplication::processEvents();
    return !page->PageRect().isNull();
  }));
  const QRectF home = page->home_geometry();
  QPropertyAnimation* zoom = overlay_->zoom_animation();
  EXPECT_EQ(zoom->duration(), 300);
  EXPECT_EQ(zoom->easingCurve().type(), QEasingCurve::OutCubic);

  // A real click on the page.
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {},
                    view_->mapFromScene(page->mapToScene(page->boundingRect().center())));
  ASSERT_EQ(zoom->state(), QAbstractAnimation::Running);
  EXPECT_EQ(zoom->targetObject(), page);
  EXPECT_EQ(zoom->endValue().toRectF(), overlay_->boundingRect());
  EXPECT_EQ(page->zValue(), 1.0);
  EXPECT_TRUE(page->zoom_animating());
  EXPECT_FALSE(page->close_proxy()->isVisible());
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return page->zoomed(); }));
  EXPECT_GE(clock.elapsed(), 290);
  EXPECT_EQ(page->GetGeometry(), overlay_->boundingRect());
  EXPECT_FALSE(page->zoom_animating());
  EXPECT_EQ(page->zValue(), 1.0);

  // The next click zooms it home.
  emit page->ItemClicked(page);
  EXPECT_EQ(zoom->endValue().toRectF(), home);
  EXPECT_FALSE(page->zoomed());
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return !page->zoom_animating(); }));
  EXPECT_EQ(page->GetGeometry(), home);
  EXPECT_EQ(page->zValue(), 0.5);
  EXPECT_TRUE(page->close_proxy()->isVisible());

  // A click during an animation ends it first: the zoom in jumps to its end, then zooms home.
  emit page->ItemClicked(page);
  ASSERT_EQ(zoom->state(), QAbstractAnimation::Running);
  emit page->ItemClicked(page);
  EXPECT_EQ(zoom->state(), QAbstractAnimation::Running);
  EXPECT_EQ(zoom->startValue().toRectF(), overlay_->boundingRect());
  EXPECT_EQ(zoom->endValue().toRectF(), home);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return !page->zoom_animating(); }));
  EXPECT_EQ(page->GetGeometry(), home);
  EXPECT_FALSE(page->zoomed());
}

TEST_F(CaptureStatusTest, TheWobbleMovesAPageOnlyWhenItsEarliestRecordIsCaptured) {
  StartClassroom(OverlayOptions(3), 3);
  const std::string first = CaptureSheet({1, 2});
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(WaitPages({1, 2}));
  ASSERT_TRUE(WaitEnded());
  auto record = Record(first, 1);
  ASSERT_NE(record, nullptr);
  // The client reports the received document's desk as captured.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return record->status == 4; }));
  record->angle = 0;
  CapturedDocumentItemView* page = Page(1);
  const QPointF start = page->pos();
  emit page->ItemHovered(page, true);
  EXPECT_EQ(overlay_->hovered_item(), page);
  ASSERT_TRUE(overlay_->hover_timer()->isActive());
  EXPECT_EQ(overlay_->hover_timer()->interval(), 100);
  // Nine steps of 40 degrees: the angle comes back to 0 and the page to its place.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return record->angle == 40; }));
  EXPECT_NEAR(record->offset_x, 1.0, 1e-9);
  EXPECT_NEAR(record->offset_y, 0.0, 1e-9);
  EXPECT_NE(page->pos(), start);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return record->angle == 0; }));
  EXPECT_NEAR(page->pos().x(), start.x(), 1e-6);
  EXPECT_NEAR(page->pos().y(), start.y(), 1e-6);
  emit page->ItemHovered(page, false);
  EXPECT_EQ(overlay_->hovered_item(), nullptr);
  EXPECT_FALSE(overlay_->hover_timer()->isActive());

  // A later capture of the same test: the earliest record decides.
  ASSERT_TRUE(Request("later", {1}, vell::CAPTURE_TYPE_MULTI, 1));
  ASSERT_TRUE(WaitEnded());
  auto later = Record("later", 1);
  ASSERT_NE(later, nullptr);
  record->start_time = 1000;
  later->start_time = 2000;
  record->status = 5;
  later->status = 4;
  const QPointF still = page->pos();
  const int32_t angle = later->angle;
  emit page->ItemHovered(page, true);
  ClassroomFixture::WaitFor([] { return false; }, 350);
  EXPECT_EQ(page->pos(), still);
  EXPECT_EQ(later->angle, angle);
  emit page->ItemHovered(page, false);

  // A desk without a record on this test: nothing moves, nothing breaks.
  ASSERT_TRUE(Request("other-test", {3}, vell::CAPTURE_TYPE_MULTI, 5));
  ASSERT_TRUE(WaitPages({3}));
  ASSERT_TRUE(WaitEnded());
  CapturedDocumentItemView* stranger = Page(3);
  const QPointF placed = stranger->pos();
  emit stranger->ItemHovered(stranger, true);
  ClassroomFixture::WaitFor([] { return false; }, 350);
  EXPECT_EQ(stranger->pos(), placed);
}

TEST_F(CaptureStatusTest, ClosingPagesDeletesThemAndTheLastCapturedOneHidesTheOverlay) {
  StartClassroom(OverlayOptions(3), 3);
  const std::string id = CaptureSheet({1, 2, 3});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitPages({1, 2, 3}));
  ASSERT_TRUE(WaitEnded());
  ASSERT_TRUE(WaitCaptured(id, {1, 2, 3}));
  QPointer<CapturedDocumentItemView> one = Page(1);
  QPointer<QGraphicsProxyWidget> one_close = one->close_proxy();
  // The page is hovered and zoomed when the teacher closes it.
  emit one->ItemHovered(one, true);
  emit one->ItemClicked(one);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return one->zoomed(); }));
  emit one->CloseBtnClicked(one);
  EXPECT_EQ(Record(id, 1)->status, 0);
  EXPECT_EQ(overlay_->ItemFor(DeskId(1)), nullptr);
  EXPECT_EQ(overlay_->hovered_item(), nullptr);
  EXPECT_EQ(overlay_->zoom_animation()->targetObject(), nullptr);
  EXPECT_TRUE(overlay_->isVisible());
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return one.isNull() && one_close.isNull();
  }));

  // A desk still in progress refuses the close of the last captured page.
  Record(id, 3)->status = 2;
  emit Page(2)->CloseBtnClicked(Page(2));
  EXPECT_EQ(ToastText(), kCloseRefusal);
  EXPECT_TRUE(overlay_->isVisible());
  // Reported captured (3): it blocks until its page shows its document.
  Record(id, 3)->status = 3;
  const auto kept = Page(3)->GetDocumentCaches().back()->metadata;
  Page(3)->Clear();
  HideToast();
  overlay_->TryClose();
  EXPECT_EQ(ToastText(), kCloseRefusal);
  EXPECT_TRUE(overlay_->isVisible());
  ASSERT_TRUE(Page(3)->AddDocument(kept, true, true));
  HideToast();
  QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, QPoint(kWidth - 20, 20));
  EXPECT_FALSE(overlay_->isVisible());
  EXPECT_EQ(ToastText(), QString());

  // Recapturing a closed desk makes a new page; the old one is gone.
  const std::string again_id = CaptureSheet({1});
  ASSERT_FALSE(again_id.empty());
  ASSERT_TRUE(WaitPages({1}));
  ASSERT_TRUE(WaitEnded());
  ASSERT_TRUE(WaitCaptured(again_id, {1}));
  CapturedDocumentItemView* again = Page(1);
  ASSERT_NE(again, nullptr);
  emit again->ItemHovered(again, true);
  emit again->ItemClicked(again);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return again->zoomed(); }));
  emit again->ItemClicked(again);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return !again->zoom_animating(); }));
  // Closing the only captured page of the new sheet hides the overlay.
  emit again->CloseBtnClicked(again);
  EXPECT_FALSE(overlay_->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  int children = 0;
  for (QGraphicsItem* child : overlay_->childItems())
    children += child->type() == CapturedDocumentItemView::kType ? 1 : 0;
  EXPECT_EQ(children, 1);  // desk 3's page; the closed ones are gone
}

TEST_F(CaptureStatusTest, GetItemViewsListsOnlyTheTiles) {
  StartClassroom(OverlayOptions(2), 2);
  auto* tile = new vell::ItemView(nullptr);
  scene_->addItem(tile);
  scene_->addItem(new QGraphicsRectItem(0, 0, 10, 10));
  const QList<vell::ItemView*> tiles = overlay_->GetItemViews();
  ASSERT_EQ(tiles.size(), 1);
  EXPECT_EQ(tiles[0], tile);
  vell::CaptureStatusItemView lone;
  EXPECT_TRUE(lone.GetItemViews().isEmpty());
  EXPECT_FALSE(lone.IsCapturing());
}

// --- painting ---------------------------------------------------------------------------------

int Grey(const QImage& image, QPointF at) {
  return qRed(image.pixel(at.toPoint()));
}

TEST_F(CaptureStatusTest, DimsOutsideTheDesksInProgressAndLessOverThem) {
  StartClassroom(OverlayOptions(4), 4);
  // Nothing captured yet: the whole view at 0.8.
  QImage image = PaintOverlay();
  EXPECT_NEAR(Grey(image, QPointF(5, 5)), 51, 2);
  const std::string id = CaptureSheet({1, 2, 3});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitEnded());
  Record(id, 1)->status = 1;
  Record(id, 2)->status = 2;
  Record(id, 3)->status = 4;
  image = PaintOverlay();
  const QPointF corner(4, 4);  // inside a desk, away from its glow
  EXPECT_NEAR(Grey(image, QPointF(5, 5)), 51, 2);
  EXPECT_NEAR(Grey(image, DeskRect(1).topLeft() + corner), 128, 2);
  EXPECT_NEAR(Grey(image, DeskRect(2).topLeft() + corner), 128, 2);
  EXPECT_NEAR(Grey(image, DeskRect(3).topLeft() + corner), 51, 2);  // done: dark
  EXPECT_NEAR(Grey(image, DeskRect(4).topLeft() + corner), 51, 2);  // outside the capture

  // A capture the manager has no status of paints nothing at all.
  overlay_->OnCaptureDocumentTasksStarted("unknown", {}, vell::CAPTURE_TYPE_MULTI, 1);
  image = PaintOverlay();
  EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(DeskRect(1).center().toPoint()), qRgb(255, 255, 255));
}

TEST_F(CaptureStatusTest, AGestureCaptureDimsOnlyItsDesksAndItsIdleDesksHaveNoGlow) {
  StartClassroom(OverlayOptions(4, 20000, 300), 4);
  ASSERT_FALSE(CaptureSheet({4}).empty());
  ASSERT_TRUE(vell::CaptureManager::Instance()->StopCapture());
  ASSERT_TRUE(WaitEnded());
  ASSERT_TRUE(Request("gesture", {1, 2, 3}, vell::CAPTURE_TYPE_GESTURE, 1));
  ASSERT_TRUE(overlay_->gesture_capturing());
  auto idle = Record("gesture", 1);
  auto queued = Record("gesture", 2);
  auto done = Record("gesture", 3);
  ASSERT_TRUE(idle && queued && done);
  idle->status = 0;
  queued->status = 2;
  done->status = 4;
  const QImage image = PaintOverlay();
  EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));                            // outside: clear
  EXPECT_EQ(image.pixel(DeskRect(1).center().toPoint()), qRgb(255, 255, 255));  // idle: no glow
  EXPECT_NEAR(Grey(image, DeskRect(2).topLeft() + QPointF(4, 4)), 51, 2);
  EXPECT_NEAR(Grey(image, DeskRect(3).topLeft() + QPointF(4, 4)), 51, 2);
  // The queued desk's glow is white over the dark desk; the captured one's is green.
  const QColor glow_queued = image.pixelColor(DeskRect(2).center().toPoint());
  EXPECT_GT(glow_queued.red(), 150);
  const QColor glow_done = image.pixelColor(DeskRect(3).center().toPoint());
  EXPECT_GT(glow_done.green(), 150);
  EXPECT_LT(glow_done.red(), 80);
  ASSERT_TRUE(vell::CaptureManager::Instance()->StopCapture());
  ASSERT_TRUE(WaitEnded());
  EXPECT_FALSE(overlay_->gesture_capturing());
}

TEST_F(CaptureStatusTest, GlowsAreTwentyPixelsBlurredFifteenInTheStatusColours) {
  StartClassroom(OverlayOptions(4), 4);
  const std::string id = CaptureSheet({1, 2, 3, 4});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitEnded());
  const int statuses[] = {3, 4, 5, 6};
  for (int n = 1; n <= 4; ++n)
    Record(id, n)->status = statuses[n - 1];
  const QImage image = PaintOverlay();
  struct Expect {
    int desk;
    bool red;
    bool green;
  };
  // Yellow, green, red, and a cut task's state 6 as red.
  const Expect expects[] = {{1, true, true}, {2, false, true}, {3, true, false}, {4, true, false}};
  for (const Expect& e : expects) {
    const QPointF centre = DeskRect(e.desk).center();
    const QColor colour = image.pixelColor(centre.toPoint());
    EXPECT_EQ(colour.red() > 150, e.red) << e.desk << " " << colour.name().toStdString();
    EXPECT_EQ(colour.green() > 150, e.green) << e.desk << " " << colour.name().toStdString();
    EXPECT_LT(colour.blue(), 80) << e.desk;
    // The glow fades out within its blur: 10 px of half size and 15 of blur.
    EXPECT_NEAR(Grey(image, centre + QPointF(27, 0)), 51, 2) << e.desk;
    EXPECT_NEAR(Grey(image, centre + QPointF(0, -27)), 51, 2) << e.desk;
    EXPECT_NE(image.pixelColor((centre + QPointF(12, 0)).toPoint()).rgb(), qRgb(51, 51, 51))
        << e.desk;
  }
}

TEST_F(CaptureStatusTest, SegmentsEndAtQueuedDesksWithAnArrowOnlyAfterACapturingOne) {
  StartClassroom(OverlayOptions(5), 5);
  // Desks 1 to 4 share one device; desk 5 has its own.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(classroom_->sim().Do("layout device " + std::to_string(i) + " device-01"));
  }
  // The client passes a layout on when its size or geometry changed.
  ASSERT_TRUE(classroom_->sim().Do("layout size 2000 1000"));
  vell::ItemLayoutManager* layout = vell::ItemLayoutManager::Instance();
  // The facade answers with the layout its poll thread read last: asked again until it shows.
  int polls = 0;
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
    if (polls++ % 20 == 0)
      layout->RequestLayout();
    return layout->GetItem(DeskId(4)).device_id == "device-01";
  })) << layout->GetItem(DeskId(4)).device_id
      << " " << layout->GetItem(DeskId(1)).device_id;
  const std::string id = CaptureSheet({1, 2, 3, 4, 5});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitEnded());
  // The queue index orders a device's group; the device id orders the groups.
  for (int n = 1; n <= 5; ++n)
    Record(id, n)->queue_index = 5 - n;
  auto groups = CaptureStatusItemView::GroupStatusDatas(Manager::Instance()->GetCaptureStatus(id));
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].size(), 4u);
  EXPECT_EQ(groups[0][0]->item_id, DeskId(4));
  EXPECT_EQ(groups[0][3]->item_id, DeskId(1));
  ASSERT_EQ(groups[1].size(), 1u);
  EXPECT_EQ(groups[1][0]->item_id, DeskId(5));

  const int statuses[] = {1, 2, 2, 4, 4};
  for (int n = 1; n <= 5; ++n) {
    Record(id, n)->status = statuses[n - 1];
    Record(id, n)->queue_index = n - 1;
  }

  const QImage image = PaintOverlay();
  const double y = DeskRect(1).center().y();
  auto at = [&](double x, double dy = 0) { return image.pixelColor(QPointF(x, y + dy).toPoint()); };
  auto green = [](const QColor& c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; };
  auto white = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
  const double c1 = DeskRect(1).center().x();
  const double c2 = DeskRect(2).center().x();
  const double c3 = DeskRect(3).center().x();
  const double c4 = DeskRect(4).center().x();
  const double c5 = DeskRect(5).center().x();
  // 1 -> 2: a line with an arrowhead (40 long, 40 wide at its base) near desk 2.
  EXPECT_TRUE(green(at((c1 + c2) / 2 - 40)));
  const double tip12 = c1 + 0.9 * (c2 - c1);
  EXPECT_TRUE(white(at(tip12 - 30, 5)));
  EXPECT_TRUE(white(at(tip12 - 30, -5)));
  EXPECT_FALSE(white(at(tip12 - 30, 25)));
  // 2 -> 3: a line, no arrowhead (desk 2 is queued, not capturing).
  EXPECT_TRUE(green(at((c2 + c3) / 2)));
  const double tip23 = c2 + 0.9 * (c3 - c2);
  EXPECT_FALSE(white(at(tip23 - 30, 5)));
  // 3 -> 4: no segment ends at a captured desk; nor between groups, 4 -> 5.
  EXPECT_FALSE(green(at((c3 + c4) / 2)));
  EXPECT_FALSE(green(at((c4 + c5) / 2)));
  // The one-desk group only glows.
  EXPECT_GT(at(c5).green(), 150);
  EXPECT_FALSE(green(at(c5 - 40)));
}

TEST_F(CaptureStatusTest, ResizingMovesThePagesOnlyWhileTheCaptureIsUnfinished) {
  StartClassroom(OverlayOptions(2, 1500, 100), 2);
  const std::string id = CaptureSheet({1, 2});
  ASSERT_FALSE(id.empty());
  // The desks move (the tiles were laid out again); the view announces its new size.
  vell::SetItemRectFunction(
      [](const std::string& item_id) { return DeskRect(DeskNumber(item_id)).translated(0, 50); });
  overlay_->OnViewSizeChanged(QSize(kWidth, kHeight));
  EXPECT_EQ(Record(id, 1)->rect, DeskRect(1).translated(0, 50));
  EXPECT_EQ(Record(id, 2)->polygon, DeskPolygon(2));
  EXPECT_EQ(Page(1)->GetGeometry(),
            CaptureStatusItemView::PageGeometry(DeskRect(1).translated(0, 50)));
  EXPECT_EQ(Page(1)->home_geometry(), Page(1)->GetGeometry());
  ASSERT_TRUE(WaitEnded());
  // A finished capture keeps its pages where they are.
  ASSERT_TRUE(Manager::Instance()->GetCaptureStatus(id)->finished);
  vell::SetItemRectFunction(
      [](const std::string& item_id) { return DeskRect(DeskNumber(item_id)).translated(0, 90); });
  overlay_->OnViewSizeChanged(QSize(kWidth, kHeight));
  EXPECT_EQ(Page(1)->GetGeometry(),
            CaptureStatusItemView::PageGeometry(DeskRect(1).translated(0, 50)));
}

// --- a capture cut by a service restart ---------------------------------------------------

TEST_F(CaptureStatusTest, ACaptureCutByAServiceRestartEndsItsPagesStayAndTheNextOneShows) {
  constexpr int kSeats = 24;
  ClassroomFixture::Options options = OverlayOptions(kSeats, 300, 300);
  options.facade_starts_service = true;
  StartClassroom(options, kSeats);
  std::vector<int> all;
  for (int n = 1; n <= kSeats; ++n)
    all.push_back(n);
  const pid_t first_service = classroom_->ServicePid();
  ASSERT_GT(first_service, 0);
  const std::string cut = CaptureSheet(all);
  ASSERT_FALSE(cut.empty());
  ASSERT_TRUE(classroom_->WaitForDocuments(4, 90000));
  ASSERT_TRUE(classroom_->sim().Do("crash"));
  // Recovery starts the service again and the cut capture ends (generous guards).
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return !overlay_->IsCapturing(); }, 150000))
      << "the cut capture never ended";
  EXPECT_NE(classroom_->ServicePid(), first_service);
  EXPECT_TRUE(overlay_->isVisible());

  // The desks without a document are failed (status 5); the others keep their one page.
  std::vector<int> received;
  std::vector<int> failed;
  for (int n : all) {
    auto record = Record(cut, n);
    ASSERT_NE(record, nullptr);
    const size_t pages = Page(n)->GetDocumentCaches().size();
    if (pages > 0) {
      EXPECT_EQ(pages, 1u) << n;
      received.push_back(n);
    } else {
      EXPECT_EQ(record->status, 5) << n;
      failed.push_back(n);
    }
  }
  ASSERT_FALSE(failed.empty()) << "the crash came after the whole capture";
  ASSERT_FALSE(received.empty());
  size_t delivered = 0;
  for (const auto& document : classroom_->documents())
    delivered += document->capture_id == cut ? 1 : 0;
  EXPECT_EQ(delivered, received.size());

  // A failed desk glows red.
  const QImage image = PaintOverlay(QSize(20 + kSeats * 155, kHeight));
  const QColor glow = image.pixelColor(DeskRect(failed[0]).center().toPoint());
  EXPECT_GT(glow.red(), 150);
  EXPECT_LT(glow.green(), 80);

  // Zoom works again, and so does closing.
  CapturedDocumentItemView* page = Page(received[0]);
  emit page->ItemClicked(page);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return page->zoomed(); }));
  emit page->ItemClicked(page);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return !page->zoom_animating(); }));
  // A desk whose document came may still be reported captured (3) only: the crash can come
  // before the client reports the document received. It no longer blocks closing.
  for (int n : received) {
    const int32_t status = Record(cut, n)->status;
    EXPECT_TRUE(status == 3 || status == 4) << n << ": " << status;
  }
  overlay_->TryClose();
  EXPECT_FALSE(overlay_->isVisible());
  EXPECT_EQ(ToastText(), QString());

  // The next capture is accepted and shows.
  const std::string next = CaptureSheet({1, 2});
  ASSERT_FALSE(next.empty());
  EXPECT_TRUE(overlay_->isVisible());
  ASSERT_TRUE(WaitPages({1, 2}));
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(Page(1)->GetDocumentCaches().size(), 1u);
}

// --- the tool widget and the close frame ------------------------------------------------------

TEST(PatrolWidgetViewTest, OneFixedButtonNamedForTheSheet) {
  vell::PatrolWidgetView tools;
  EXPECT_EQ(tools.objectName(), "patrolWidgetView");
  QPushButton* button = tools.show_capture_status_button();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->objectName(), "showCaptureStatusBtn");
  EXPECT_TRUE(button->text().isEmpty());
  EXPECT_EQ(button->size(), QSize(40, 40));
  EXPECT_EQ(tools.findChildren<QPushButton*>().size(), 1);
  EXPECT_EQ(tools.sizeHint(), QSize(40, 40));
}

TEST(InnerViewTest, ACloseButtonInTheBottomRightCornerTranslated) {
  vell::InnerView inner;
  EXPECT_EQ(inner.objectName(), "captureStatusInnerView");
  EXPECT_EQ(inner.close_button()->objectName(), "closeBtn");
  EXPECT_EQ(inner.close_button()->text(), "close");
  inner.resize(300, 200);
  inner.show();
  QCoreApplication::processEvents();
  const QRect button = inner.close_button()->geometry();
  EXPECT_GT(button.left(), 150);
  EXPECT_GT(button.top(), 100);
  vell::RegisterViewMetaTypes();
  EXPECT_TRUE(QMetaType::fromName("vell::InnerView*").isValid());
  QTranslator translator;
  ASSERT_TRUE(translator.load(":/languages/vell.ui_zh_CN.qm"));
  QCoreApplication::installTranslator(&translator);
  vell::InnerView chinese;
  EXPECT_EQ(chinese.close_button()->text(), QString::fromUtf8("关闭"));
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace vell_test
