/*
 * Turns the capture manager's task signals into pages and paint over the classroom. A start signal
 * makes or reuses a page for each task and raises capturing_, received documents fill the pages,
 * and an end signal lowers the flag, after which a click may zoom a page. Painting keeps no copy
 * of the progress: it fetches the records anew through capture_id_, while lookups across a whole
 * sheet go through test_uid_, which changes with the sheet index. A single animation serves the
 * pages in turn, so a running zoom is brought to its end before the next one is set up. Raw page
 * pointers live in items_, hovered_item_ and the animation's target, and have to leave all three
 * before a page is deleted.
 */
#include "view/capture/capture_status_item_view.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "application.h"
#include "base/logging.h"
#include "capture_manager/capture_manager.h"
#include "view/base/document/document.h"
#include "view/base/document/document_data_center.h"
#include "view/base/item_layout_manager.h"
#include "view/base/rounded_rect_shadow.h"
#include "view/base/toast.h"
#include "view/base/toast_view.h"
#include "view/base/view_meta_types.h"
#include "view/capture/captured_document_item_view.h"
#include "view/capture/patrol_widget_view.h"
#include "view/patrollesson/item_view.h"

namespace vell {

namespace {

// Opacity of the black laid over the scene: 0.8 leaves a fifth of the light, 0.5 leaves half.
constexpr double kOutsideAlpha = 0.8;
constexpr double kInProgressAlpha = 0.5;
constexpr double kPi = 3.14159265358979323846;

// A task state the client's recovery may pass on for a capture it cut off counts as failed.
int32_t Normalised(int32_t status) {
  // Callers can then test for 5 alone; any other value passes unchanged.
  return status == 6 ? 5 : status;
}

// Works on the raw status, since 6 is outside this range before and after Normalised.
bool InProgress(int32_t status) {
  return status == 1 || status == 2;
}

// Decides how a desk is painted, not whether the overlay may close: 3 is done here but missing
// from AllowsClosing.
bool Done(int32_t status) {
  status = Normalised(status);
  return status == 3 || status == 4 || status == 5;
}

// Idle, captured and failed desks let the overlay close.
bool AllowsClosing(int32_t status) {
  // A desk at 3 is held back by this test, so TryClose asks HoldsCapturedPage about it as well.
  status = Normalised(status);
  return status == 0 || status == 4 || status == 5;
}

const char* TypeName(CaptureType type) {
  switch (type) {
    case CAPTURE_TYPE_ALL:
      return "CAPTURE_TYPE_ALL";
    case CAPTURE_TYPE_MULTI:
      return "CAPTURE_TYPE_MULTI";
    case CAPTURE_TYPE_RANDOM:
      return "CAPTURE_TYPE_RANDOM";
    case CAPTURE_TYPE_GESTURE:
      return "CAPTURE_TYPE_GESTURE";
    default:
      return "CAPTURE_TYPE_UNKNOWN";
  }
}

bool EmulatedLossEnabled() {
  // The running application's setting wins; the environment counts only when there is no
  // application object. There atoi must yield exactly 1, so a value of "true" reads as 0 and
  // leaves the switch off.
  if (const Application* application = Application::Instance())
    return application->IsEmulatedLossDocumentEnabled();
  const char* value = std::getenv(Application::kEmulatedLossDocumentVariable);
  return value && std::atoi(value) == 1;
}

// Statuses 0, 1 and 2 share the white default, and 6 turns red through Normalised.
QColor GlowColour(int32_t status) {
  switch (Normalised(status)) {
    case 3:
      return Qt::yellow;
    case 4:
      return Qt::green;
    case 5:
      return Qt::red;
    default:
      return Qt::white;
  }
}

// The square cap carries a line half its width past both ends, 2.5 units for the 5 wide path.
QPen PathPen(const QColor& colour, int width) {
  return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

}  // namespace

CaptureStatusItemView::CaptureStatusItemView(QGraphicsItem* parent) : QGraphicsObject(parent) {
  // Signals from worker threads are queued, and Qt can copy their arguments only for types its
  // meta system knows, so this precedes the connections.
  RegisterViewMetaTypes();
  setZValue(kPageZ);
  hide();
  // The timer repeats, so a tick that OnHoverTimeout skips is simply followed by another 100 ms
  // later.
  hover_timer_.setInterval(kHoverIntervalMs);
  connect(&hover_timer_, &QTimer::timeout, this, &CaptureStatusItemView::OnHoverTimeout);

  // It has no target yet; OnItemClicked sets the page and both end rectangles for each zoom.
  zoom_animation_ = new QPropertyAnimation(this);
  zoom_animation_->setPropertyName("geometry");
  zoom_animation_->setDuration(kZoomDurationMs);
  zoom_animation_->setEasingCurve(QEasingCurve::OutCubic);

  CaptureDocumentManager* manager = CaptureDocumentManager::Instance();
  connect(manager, &CaptureDocumentManager::CaptureDocumentTasksStatusChanged, this,
          &CaptureStatusItemView::OnCaptureDocumentTasksStatusChanged);
  connect(manager, &CaptureDocumentManager::CaptureDocumentTasksStarted, this,
          &CaptureStatusItemView::OnCaptureDocumentTasksStarted);
  // Failure, finish and stop share one slot, because all three just lower the capturing flags.
  connect(manager, &CaptureDocumentManager::CaptureDocumentTasksFailed, this,
          &CaptureStatusItemView::OnCaptureDocumentTasksEnded);
  connect(manager, &CaptureDocumentManager::CaptureDocumentTasksFinished, this,
          &CaptureStatusItemView::OnCaptureDocumentTasksEnded);
  connect(manager, &CaptureDocumentManager::CaptureDocumentTasksStopped, this,
          &CaptureStatusItemView::OnCaptureDocumentTasksEnded);
  connect(DocumentDataCenter::Instance(), &DocumentDataCenter::ReceivedDocument, this,
          &CaptureStatusItemView::OnReceivedDocument);
  CaptureManager* sheets = CaptureManager::Instance();
  connect(sheets, &CaptureManager::SheetCreated, this, &CaptureStatusItemView::OnSheetCreated);
  connect(sheets, &CaptureManager::SheetIndexChanged, this,
          &CaptureStatusItemView::OnSheetIndexChanged);
}

CaptureStatusItemView::~CaptureStatusItemView() {
  // The pages die with the QGraphicsItem base and the animation later with the QObject base, so it
  // is stopped while its target still exists. Stopping part-way emits no finished signal, so no
  // zoom lambda runs during destruction.
  zoom_animation_->stop();
  hover_timer_.stop();
}

QRectF CaptureStatusItemView::boundingRect() const {
  return rect_;
}

void CaptureStatusItemView::SetView(QGraphicsView* view) {
  // Dropping the old connection first also keeps a view that is set twice from being connected
  // twice. The QPointer reads null if the old view has already been destroyed.
  if (view_)
    disconnect(view_, nullptr, this, nullptr);
  view_ = view;
  if (!view)
    return;
  // The patrol lesson view announces its viewport size; a plain view has no such signal.
  if (view->metaObject()->indexOfSignal("SizeChanged(QSize)") >= 0)
    connect(view, SIGNAL(SizeChanged(QSize)), this, SLOT(OnViewSizeChanged(QSize)));
}

void CaptureStatusItemView::SetPatrolWidgetView(PatrolWidgetView* patrol_widget_view) {
  // With two connections to the same button, one click would run the toggle twice and show and
  // hide the overlay at once.
  if (patrol_widget_view_ && patrol_widget_view_->show_capture_status_button())
    disconnect(patrol_widget_view_->show_capture_status_button(), nullptr, this, nullptr);
  patrol_widget_view_ = patrol_widget_view;
  if (patrol_widget_view && patrol_widget_view->show_capture_status_button()) {
    connect(patrol_widget_view->show_capture_status_button(), &QPushButton::clicked, this,
            &CaptureStatusItemView::OnShowCaptureStatusClicked);
  }
}

void CaptureStatusItemView::SetRect(const QRectF& rect) {
  // The scene finds items by their bounding rectangle and must hear of the change before rect_ is
  // written, or it would keep using the old area.
  prepareGeometryChange();
  rect_ = rect;
  // At the origin the overlay's own coordinates equal its parent's, so desk rectangles and
  // polygons are used without mapping.
  setPos(0, 0);
  update();
}

// The sheet's test_uid_ and the capturing flags are kept. With the id empty, hover ticks and view
// resizes do nothing until the next capture starts.
void CaptureStatusItemView::Clear() {
  for (const auto& [item_id, item] : items_) {
    item->Clear();
    item->SetFailed(false);
  }
  capture_id_.clear();
  update();
}

QList<ItemView*> CaptureStatusItemView::GetItemViews() const {
  QList<ItemView*> tiles;
  if (!view_)
    return tiles;
  // The type number is what makes the static_cast valid; items of other types are passed over.
  for (QGraphicsItem* item : view_->items()) {
    if (item->type() == ItemView::kType)
      tiles.append(static_cast<ItemView*>(item));
  }
  return tiles;
}

CapturedDocumentItemView* CaptureStatusItemView::ItemFor(const std::string& item_id) const {
  // Uses find because operator[] would insert a null page for an unknown desk.
  auto found = items_.find(item_id);
  return found == items_.end() ? nullptr : found->second;
}

// A desk at (0, 0) of 200 x 150 has the integer centre (99, 74) and gets a page of 180 x 135 at
// (10, 7). A fractional desk rectangle is first widened to whole units.
QRectF CaptureStatusItemView::PageGeometry(const QRectF& desk_rect) {
  const QRect desk = desk_rect.toAlignedRect();
  QRect page(0, 0, static_cast<int>(std::lround(desk.width() * kPageScale)),
             static_cast<int>(std::lround(desk.height() * kPageScale)));
  page.moveCenter(desk.center());
  return QRectF(QRectF(page).toAlignedRect());
}

void CaptureStatusItemView::PlaceItem(CapturedDocumentItemView* item, const QRectF& desk_rect) {
  item->SetItemGeometry(PageGeometry(desk_rect), true);
  // Home is read back from the item, so a zoom back ends at the geometry the page really took.
  item->SetHomeGeometry(item->GetGeometry());
}

void CaptureStatusItemView::ShowToast(const char* text) {
  // The context string must equal the one in the callers' QT_TRANSLATE_NOOP marks, or the lookup
  // finds nothing and the source text is shown.
  Toast::Instance()->Show(QCoreApplication::translate("vell::CaptureStatusItemView", text),
                          kToastType, kToastMs, QPoint(0, 0));
}

void CaptureStatusItemView::StopHoverTimer() {
  if (hover_timer_.isActive())
    hover_timer_.stop();
}

// Hiding does not stop the timer, which could otherwise go on moving the hovered page unseen.
void CaptureStatusItemView::HideAndStopHover() {
  hide();
  StopHoverTimer();
}

// Has to run before the page is deleted, since hovered_item_ is a plain pointer that the next
// hover tick would follow.
void CaptureStatusItemView::Forget(CapturedDocumentItemView* item) {
  if (hovered_item_ == item) {
    hovered_item_ = nullptr;
    StopHoverTimer();
  }
  if (zoom_animation_->targetObject() == item) {
    // Qt refuses to change the target of a running animation, so the stop comes first.
    zoom_animation_->stop();
    disconnect(finished_connection_);
    zoom_animation_->setTargetObject(nullptr);
  }
  disconnect(item, nullptr, this, nullptr);
}

void CaptureStatusItemView::OnCaptureDocumentTasksStatusChanged(
    std::string /*capture_id*/,
    std::shared_ptr<CaptureStatus> capture_status) {
  // A late report outside a capture does not reopen a closed overlay. During one, an overlay
  // hidden with the button returns at the next changed record.
  if (!capturing_ || isVisible() || !capture_status)
    return;
  for (const auto& data : capture_status->items) {
    if (data && data->changed) {
      show();
      return;
    }
  }
}

void CaptureStatusItemView::OnCaptureDocumentTasksStarted(
    std::string capture_id,
    std::vector<CaptureDocumentManager::CaptureDocumentTask> capture_tasks,
    CaptureType capture_type,
    uint32_t test_uid) {
  if (!isVisible())
    show();
  LOG(INFO) << "capture tasks started which capture id is " << capture_id << " capture type is "
            << TypeName(capture_type) << " test uid is " << test_uid;

  bool highlight = false;
  // Pages are highlighted when a partial capture joins another one on the sheet: starting B beside
  // a recorded A highlights B's pages, while a lone A, or a capture of all seats, highlights none.
  if (capture_type != CAPTURE_TYPE_ALL) {
    const auto statuses = CaptureDocumentManager::Instance()->GetCaptureStatuses(test_uid_);
    if (statuses.size() > 1) {
      highlight = std::any_of(statuses.begin(), statuses.end(), [&](const auto& status) {
        return status && status->capture_id != capture_id;
      });
    }
  }
  capture_id_ = capture_id;

  for (const auto& task : capture_tasks) {
    // The reference points into the map, so assigning a new page also stores it. A desk captured
    // before, or listed twice, keeps its one page.
    CapturedDocumentItemView*& item = items_[task.item_id];
    if (!item) {
      item = new CapturedDocumentItemView(this);
      item->setZValue(kPageZ);
    }
    // A task without user data gets an empty rectangle.
    PlaceItem(item, task.user_data ? task.user_data->rect : QRectF());
    item->SetItemData(task.item_id);
    item->highlighted = highlight;
    item->update();
    item->Clear();
    item->SetFailed(false);
    // Pages are reused, so old connections go first. Doubled ones would run OnItemClicked twice
    // per click, and the second run would finish the zoom and send the page straight back.
    disconnect(item, nullptr, this, nullptr);
    connect(item, &CapturedDocumentItemView::ItemClicked, this,
            &CaptureStatusItemView::OnItemClicked);
    connect(item, &CapturedDocumentItemView::ItemDoubleClicked, this,
            &CaptureStatusItemView::OnItemClicked);
    connect(item, &CapturedDocumentItemView::ItemHovered, this,
            &CaptureStatusItemView::OnItemHovered);
    connect(item, &CapturedDocumentItemView::CloseBtnClicked, this,
            &CaptureStatusItemView::OnCloseBtnClicked);
  }
  // Pages outside this capture keep their documents and lose just the highlight.
  for (const auto& [item_id, item] : items_) {
    const bool in_capture =
        std::any_of(capture_tasks.begin(), capture_tasks.end(),
                    [&item_id = item_id](const auto& task) { return task.item_id == item_id; });
    if (!in_capture) {
      item->highlighted = false;
      item->update();
    }
  }
  // From here until an end signal, clicks on pages are refused; the gesture flag also switches
  // paint to its other darkening.
  capturing_ = true;
  if (capture_type == CAPTURE_TYPE_GESTURE)
    gesture_capturing_ = true;
  update();
}

void CaptureStatusItemView::OnCaptureDocumentTasksEnded(
    std::string /*capture_id*/,
    std::vector<CaptureDocumentManager::CaptureDocumentTask> /*capture_tasks*/,
    CaptureType capture_type,
    uint32_t /*test_uid*/) {
  // Other capture types never raise this flag, so their end leaves it alone.
  if (capture_type == CAPTURE_TYPE_GESTURE)
    gesture_capturing_ = false;
  capturing_ = false;
  update();
}

void CaptureStatusItemView::OnReceivedDocument(std::shared_ptr<Document> document) {
  // A document without a task id is not taken into a page.
  if (!document || document->task_id.empty())
    return;
  for (const auto& [item_id, item] : items_) {
    if (item_id != document->item_id)
      continue;
    item->show();
    // With emulated loss on, the document's own validity is ignored and the lowest random bit
    // fails about half of the pages.
    const bool ok = EmulatedLossEnabled() ? (std::rand() & 1) != 0 : document->IsValid();
    // Emptying first leaves the page with the newest document alone. It is added even when failed;
    // OnItemClicked tests failed() before it looks at the documents.
    item->Clear();
    item->SetFailed(!ok);
    item->AddDocument(document->GetFirstMetadata(), true, true);
  }
  update();
}

// This only hides the overlay; the switch to the other test uid comes with OnSheetIndexChanged.
void CaptureStatusItemView::OnSheetCreated(int /*sheet_index*/, uint32_t /*test_uid*/) {
  if (isVisible())
    hide();
  StopHoverTimer();
}

void CaptureStatusItemView::OnSheetIndexChanged(int /*sheet_index*/, uint32_t test_uid) {
  // Later lookups address the new sheet, and the pages are emptied so that none shows a document
  // of the previous one.
  test_uid_ = test_uid;
  Clear();
}

void CaptureStatusItemView::OnItemClicked(CapturedDocumentItemView* item) {
  if (!item)
    return;
  if (capturing_) {
    ShowToast(QT_TRANSLATE_NOOP("vell::CaptureStatusItemView",
                                "cannot zoom the document when capturing, please wait"));
    return;
  }
  // Jumping to the end emits finished, so the page zoomed before gets its closing steps; a plain
  // stop would leave it half-way with relayout off. It precedes the tests below, so a click they
  // refuse still completes a running zoom.
  if (zoom_animation_->state() != QAbstractAnimation::Stopped)
    zoom_animation_->setCurrentTime(zoom_animation_->duration());
  if (item->failed()) {
    ShowToast(QT_TRANSLATE_NOOP("vell::CaptureStatusItemView",
                                "the document is failed, cannot zoom the document"));
    return;
  }
  // A page without documents has nothing to enlarge and is ignored without a toast.
  if (item->GetDocumentCaches().empty())
    return;

  zoom_animation_->setTargetObject(item);
  zoom_animation_->setPropertyName("geometry");
  if (zoom_animation_->state() == QAbstractAnimation::Running)
    zoom_animation_->stop();
  // Otherwise the previous page's lambda would run again when this zoom ends. Before the first
  // zoom the handle is empty and nothing is disconnected.
  disconnect(finished_connection_);

  // The page may be closed and deleted within the 300 ms, and the lambda then finds null.
  QPointer<CapturedDocumentItemView> target(item);
  if (item->zoomed() || item->zoom_animating()) {
    item->SetZoomAnimating(true);
    zoom_animation_->setStartValue(item->GetGeometry());
    zoom_animation_->setEndValue(item->home_geometry());
    // The zoomed flag falls at the start of the way back but rises only at the end of the way out.
    // The raised z value stays until the page is home, keeping it above its neighbours while it
    // shrinks.
    item->SetZoomed(false);
    item->SetRelayoutEnabled(false);
    finished_connection_ = connect(zoom_animation_, &QAbstractAnimation::finished, this, [target] {
      if (!target)
        return;
      target->SetRelayoutEnabled(true);
      target->setZValue(kPageZ);
      target->SetCloseButtonVisible(true);
      target->SetZoomAnimating(false);
    });
  } else {
    const QRectF whole = boundingRect();
    zoom_animation_->setStartValue(item->GetGeometry());
    zoom_animation_->setEndValue(whole);
    // The image is requested for the final size before the growth starts, not for the page's
    // present size.
    item->PreloadImage(whole.toRect());
    item->setZValue(kZoomedZ);
    item->SetZoomAnimating(true);
    item->SetRelayoutEnabled(false);
    // The button stays hidden while the page is zoomed; the end of the way back shows it again.
    item->SetCloseButtonVisible(false);
    finished_connection_ = connect(zoom_animation_, &QAbstractAnimation::finished, this, [target] {
      if (!target)
        return;
      // The qualified name calls the base class's layout even where the page class overrides it.
      target->DocumentItemViewBase::Relayout();
      target->SetZoomed(true);
      target->SetRelayoutEnabled(true);
      target->SetZoomAnimating(false);
    });
  }
  zoom_animation_->start();
}

void CaptureStatusItemView::OnItemHovered(CapturedDocumentItemView* item, bool hovered) {
  if (!item || item->failed())
    return;
  if (hovered) {
    hovered_item_ = item;
    if (!hover_timer_.isActive())
      hover_timer_.start();
  } else if (item == hovered_item_) {
    // Applies just to the page on record: if B's enter arrives before A's leave, hovered_item_ is
    // already B and A's late leave stops nothing.
    hovered_item_ = nullptr;
    StopHoverTimer();
  }
}

void CaptureStatusItemView::OnHoverTimeout() {
  // A page in mid-zoom is skipped because moving it would disturb the geometry the animation is
  // setting.
  if (!hovered_item_ || hovered_item_->zoom_animating() || capture_id_.empty())
    return;
  std::vector<std::shared_ptr<CaptureStatusData>> datas =
      CaptureDocumentManager::Instance()->GetCaptureStatusDatas(hovered_item_->item().id,
                                                                test_uid_);
  // Null records must go before the sort, whose comparison dereferences both sides.
  datas.erase(std::remove(datas.begin(), datas.end(), nullptr), datas.end());
  // A desk without a record of this sheet does not wobble.
  if (datas.empty())
    return;
  std::stable_sort(datas.begin(), datas.end(),
                   [](const auto& a, const auto& b) { return a->start_time < b->start_time; });
  // A reference to the shared record, not a copy, so the angle carries over to the next tick.
  CaptureStatusData& earliest = *datas.front();
  if (Normalised(earliest.status) != 4)
    return;
  // Each tick is a step of length 1 in a direction turned by 40 degrees: (1, 0), then about (0.77,
  // 0.64). From angle 0, nine ticks reach 360, which wraps to 0, and the nine steps add up to
  // zero, closing the circle in about 0.9 s.
  const double theta = earliest.angle * kPi / 180.0;
  const double dx = std::cos(theta);
  const double dy = std::sin(theta);
  earliest.angle += kAngleStep;
  if (earliest.angle >= 360)
    earliest.angle = 0;
  // These hold the latest step, not the sum of the steps.
  earliest.offset_x = dx;
  earliest.offset_y = dy;
  hovered_item_->moveBy(dx, dy);
  hover_timer_.start();
}

void CaptureStatusItemView::OnCloseBtnClicked(CapturedDocumentItemView* item) {
  if (!item)
    return;
  const auto statuses = CaptureDocumentManager::Instance()->GetCaptureStatuses(test_uid_);
  // Copied, because the id is still needed after the records are changed.
  const std::string item_id = item->item().id;
  for (const auto& status : statuses) {
    if (!status)
      continue;
    for (const auto& data : status->items) {
      if (data && data->item_id == item_id) {
        // Status 0 stops the desk from blocking TryClose. The break leaves only this capture's
        // list, so the sheet's other captures are reset too.
        data->status = 0;
        break;
      }
    }
  }
  auto found = items_.find(item_id);
  // The entry goes only if it still names this very page.
  if (found != items_.end() && found->second == item)
    items_.erase(found);
  // The overlay's pointers are dropped now, while the deletion waits for the event loop, as this
  // slot may be running inside the page's own signal.
  Forget(item);
  item->Clear();
  item->SetFailed(false);
  item->hide();
  // The page leaves with its close button; a later task of the desk makes a new one.
  item->deleteLater();

  // With two desks at 4, closing the first page leaves the overlay open; closing the second leaves
  // none and tries to close it, which a desk still in progress can refuse.
  bool captured_left = false;
  for (const auto& status : statuses) {
    if (!status)
      continue;
    for (const auto& data : status->items) {
      if (data && Normalised(data->status) == 4)
        captured_left = true;
    }
  }
  update();
  if (!captured_left)
    TryClose();
}

void CaptureStatusItemView::TryClose() {
  // Only the current capture is asked, not the sheet's others. Without a record of it the overlay
  // closes at once.
  if (std::shared_ptr<CaptureStatus> status =
          CaptureDocumentManager::Instance()->GetCaptureStatus(capture_id_)) {
    for (const auto& data : status->items) {
      if (data && !AllowsClosing(data->status) && !HoldsCapturedPage(*data)) {
        ShowToast(QT_TRANSLATE_NOOP("vell::CaptureStatusItemView",
                                    "cannot close the capture status view when capturing, "
                                    "please wait"));
        return;
      }
    }
  }
  HideAndStopHover();
}

bool CaptureStatusItemView::HoldsCapturedPage(const CaptureStatusData& data) const {
  // A desk reported captured (3) whose page already shows its document is done: its report of
  // the received document may never come when a service restart cut the capture off.
  if (Normalised(data.status) != 3)
    return false;
  // A start empties the pages of its tasks, so a document found here arrived after that start.
  CapturedDocumentItemView* item = ItemFor(data.item_id);
  return item && !item->failed() && !item->GetDocumentCaches().empty();
}

void CaptureStatusItemView::OnShowCaptureStatusClicked() {
  // Hides without asking TryClose, so the button works during a capture where a double click is
  // refused.
  if (isVisible()) {
    HideAndStopHover();
    return;
  }
  if (CaptureDocumentManager::Instance()->GetCaptureStatuses(test_uid_).empty()) {
    ShowToast(QT_TRANSLATE_NOOP("vell::CaptureStatusItemView",
                                "no capture status, please capture the document first"));
    return;
  }
  show();
  for (const auto& [item_id, item] : items_) {
    item->highlighted = false;
    item->update();
  }
}

void CaptureStatusItemView::OnViewSizeChanged(QSize /*size*/) {
  if (capture_id_.empty())
    return;
  std::shared_ptr<CaptureStatus> status =
      CaptureDocumentManager::Instance()->GetCaptureStatus(capture_id_);
  // Once the capture is finished, its records and pages are no longer moved with the view.
  if (!status || status->finished)
    return;
  for (const auto& data : status->items) {
    if (!data)
      continue;
    // The polygon shapes the darkening; the rectangle places the glow, the path and the page,
    // whose home moves along so that a later zoom back ends at the new spot.
    data->polygon = GetItemPolygon(data->item_id);
    data->rect = GetItemRect(data->item_id);
    if (CapturedDocumentItemView* item = ItemFor(data->item_id))
      PlaceItem(item, data->rect);
  }
  update();
}

void CaptureStatusItemView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // Taking the press keeps it from the tiles beneath; the grab is given back on release.
  grabMouse();
  event->accept();
}

void CaptureStatusItemView::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  ungrabMouse();
  event->accept();
}

void CaptureStatusItemView::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  event->accept();
  TryClose();
}

void CaptureStatusItemView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  QPainterPath whole;
  whole.addRect(boundingRect());
  std::shared_ptr<CaptureStatus> status;
  // With no capture id the whole area is darkened, while an id the manager has no record of paints
  // nothing.
  if (!capture_id_.empty()) {
    status = CaptureDocumentManager::Instance()->GetCaptureStatus(capture_id_);
    if (!status)
      return;
  }
  QPainterPath in_progress;
  QPainterPath done;
  // Under the default odd-even rule the overlap of two desk polygons would become a hole.
  in_progress.setFillRule(Qt::WindingFill);
  done.setFillRule(Qt::WindingFill);
  if (status) {
    for (const auto& data : status->items) {
      if (!data)
        continue;
      if (InProgress(data->status))
        in_progress.addPolygon(data->polygon);
      else if (Done(data->status))
        done.addPolygon(data->polygon);
    }
  }
  QColor outside(Qt::black);
  outside.setAlphaF(static_cast<float>(kOutsideAlpha));
  // A gesture capture darkens the desks themselves and leaves the room clear; the other types
  // darken the room and lighten the desks in progress.
  if (gesture_capturing_) {
    painter->fillPath(in_progress, outside);
    painter->fillPath(done, outside);
  } else {
    QColor over(Qt::black);
    over.setAlphaF(static_cast<float>(kInProgressAlpha));
    // Desks in progress are cut out first, since both layers together would cover them at 0.9 (1 -
    // 0.2 x 0.5) rather than 0.5.
    painter->fillPath(whole.subtracted(in_progress), outside);
    painter->fillPath(in_progress, over);
  }
  if (status)
    PaintCapturePaths(painter, status);
}

std::vector<std::vector<std::shared_ptr<CaptureDocumentManager::CaptureStatusData>>>
CaptureStatusItemView::GroupStatusDatas(const std::shared_ptr<CaptureStatus>& capture_status) {
  std::map<std::string, std::vector<std::shared_ptr<CaptureStatusData>>> groups;
  ItemLayoutManager* layout = ItemLayoutManager::InstanceIfExists();
  // Without a layout no device ids are known, so neither paths nor glows are drawn.
  if (!capture_status || !layout)
    return {};
  for (const auto& data : capture_status->items) {
    if (!data)
      continue;
    const std::string device_id = layout->GetItem(data->item_id).device_id;
    if (device_id.empty())
      continue;
    groups[device_id].push_back(data);
  }
  std::vector<std::vector<std::shared_ptr<CaptureStatusData>>> result;
  for (auto& [device_id, group] : groups) {
    // Records A/2, B/1, A/1 (device/queue index) become [A/1, A/2] and [B/1]; equal indexes keep
    // the capture's order.
    std::stable_sort(group.begin(), group.end(),
                     [](const auto& a, const auto& b) { return a->queue_index < b->queue_index; });
    result.push_back(std::move(group));
  }
  return result;
}

QPainterPath CaptureStatusItemView::MakeSegmentPath(const QPointF& p0,
                                                    const QPointF& p1,
                                                    const QPointF& p2,
                                                    const QPointF& p3) {
  // The tangent at a point follows the line between its two neighbours, so consecutive segments
  // meet without a kink. For (0,0), (100,0), (200,0), (200,100) the control points are (150,0) and
  // (175,-25).
  const QPointF c1 = p1 + (p2 - p0) * 0.25;
  const QPointF c2 = p2 - (p3 - p1) * 0.25;
  QPainterPath path;
  path.moveTo(p1);
  path.cubicTo(c1, c2, p2);
  return path;
}

QPainterPath CaptureStatusItemView::MakeArrowPath(const QPainterPath& segment) {
  const QPointF tip = segment.pointAtPercent(0.9);
  // Qt measures the angle counter-clockwise while y grows downwards, hence the minus before the
  // sine below. A tip at (190,0) with angle 0 gives the base (150,0) and the corners (150,20) and
  // (150,-20).
  const double a = segment.angleAtPercent(0.9) * kPi / 180.0;
  const QPointF base = tip - 40.0 * QPointF(std::cos(a), -std::sin(a));
  const QPointF side = 20.0 * QPointF(std::sin(a), std::cos(a));
  QPainterPath arrow;
  arrow.moveTo(tip);
  arrow.lineTo(base + side);
  arrow.lineTo(base - side);
  arrow.lineTo(tip);
  arrow.closeSubpath();
  return arrow;
}

void CaptureStatusItemView::PaintCapturePaths(QPainter* painter,
                                              const std::shared_ptr<CaptureStatus>& status) {
  if (!status)
    return;
  // Glows are collected and drawn after the last group, so no device's path runs over another's
  // glow.
  struct Glow {
    QPointF top_left;
    QImage image;
  };
  std::vector<Glow> glows;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  for (const auto& group : GroupStatusDatas(status)) {
    const int n = static_cast<int>(group.size());
    auto centre = [&group](int i) { return group[static_cast<size_t>(i)]->rect.center(); };
    std::vector<QPainterPath> segments;
    std::vector<QPainterPath> arrows;
    for (int i = 0; i < n; ++i) {
      const CaptureStatusData& data = *group[static_cast<size_t>(i)];
      // During a gesture capture idle desks get no glow; in other captures theirs is white.
      if (!(gesture_capturing_ && data.status == 0)) {
        const ShadowImage shadow =
            MakeRoundedRectShadow(QRect(0, 0, glow_size_, glow_size_), QPoint(0, 0), kGlowBlur,
                                  GlowColour(data.status), 10, 10, false);
        if (!shadow.image.isNull()) {
          const QPointF top_left =
              data.rect.center() - QPointF(shadow.image.width() / 2, shadow.image.height() / 2);
          glows.push_back({top_left, shadow.image});
        }
      }
      // A segment leads to a desk in status 2 from the one before it, so the first desk never has
      // one. At the ends of the queue the nearest point stands in for the missing neighbour: for i
      // = 1 of 2, p0 equals p1 and p3 equals p2.
      if (data.status == 2 && i > 0) {
        const QPointF p0 = centre(i >= 2 ? i - 2 : i - 1);
        const QPointF p1 = centre(i - 1);
        const QPointF p2 = centre(i);
        const QPointF p3 = centre(i + 1 < n ? i + 1 : i);
        const QPainterPath segment = MakeSegmentPath(p0, p1, p2, p3);
        segments.push_back(segment);
        // For statuses 1, 2, 2 both segments are drawn but just the first gets an arrowhead.
        if (group[static_cast<size_t>(i - 1)]->status == 1)
          arrows.push_back(MakeArrowPath(segment));
      }
    }
    // With a brush set, drawPath would also fill the area under the open curves.
    painter->setBrush(Qt::NoBrush);
    painter->setPen(PathPen(QColor(0, 255, 0), 5));
    for (const QPainterPath& segment : segments)
      painter->drawPath(segment);
    painter->setPen(PathPen(Qt::white, 1));
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    for (const QPainterPath& arrow : arrows)
      painter->drawPath(arrow);
  }
  for (const Glow& glow : glows)
    painter->drawImage(glow.top_left, glow.image);
  painter->restore();
}

}  // namespace vell
