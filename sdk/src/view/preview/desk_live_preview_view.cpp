/*
 * Keeps an entry in live_items_ for each stream it starts and drives them all from one tool bar.
 * StartLive hands a new view to the base class, connects its signals and records it before
 * playing, so the tool buttons, IsLiving and closeEvent reach it even when the play fails. Zoom
 * and rotation reports from the views only update the reset button. Resize and show events both
 * lead to Relayout, and closeEvent empties the list before it reports the streams as stopped.
 */
#include "view/preview/desk_live_preview_view.h"

#include <QCloseEvent>
#include <QColor>
#include <QPainter>
#include <QPushButton>
#include <QtGlobal>

#include <utility>

#include "view/base/tools_view.h"
#include "view/base/tools_view_button.h"
#include "view/mainwindow/main_window.h"

namespace vell {

namespace {

const QColor kBackground(10, 39, 107, 229);

// The tolerance is relative, about 1e-12, far below one zoom step: 1.05 still counts as zoomed.
bool IsUnitZoom(double zoom_rate) {
  // Zoom steps of 0.05 that come back to 1.0 may miss it by a rounding error.
  return qFuzzyCompare(zoom_rate, 1.0);
}

}  // namespace

DeskLivePreviewView::DeskLivePreviewView(QWidget* parent)
    : PreviewView<DeskLivePreviewItemView, QWidget, QWidget>(parent) {
  setObjectName("documentPreviewView");
  // Must exist before the first AddToolButton call, which makes each button a child of it.
  tools_view_ = new ToolsView(this, Qt::Horizontal);
  tools_view_->setObjectName("documentPreviewToolView");

  ToolsViewButton* sync_btn = AddToolButton(tr("sync"), "syncDocumentModeBtn");
  sync_btn->setCheckable(true);
  sync_btn->setChecked(false);
  connect(sync_btn, &QPushButton::clicked, this, [this](bool checked) { sync_enabled_ = checked; });

  zoom_in_btn_ = AddToolButton(tr("zoomin"), "zoomInBtn");
  connect(zoom_in_btn_, &QPushButton::released, this,
          [this] { ForEachLiveView(&DeskLivePreviewItemView::ZoomIn); });
  zoom_out_btn_ = AddToolButton(tr("zoomout"), "zoomOutBtn");
  connect(zoom_out_btn_, &QPushButton::released, this,
          [this] { ForEachLiveView(&DeskLivePreviewItemView::ZoomOut); });
  rotate_left_btn_ = AddToolButton(tr("rotate left"), "rotateLeftBtn");
  connect(rotate_left_btn_, &QPushButton::released, this,
          [this] { ForEachLiveView(&DeskLivePreviewItemView::RotateLeft); });
  rotate_right_btn_ = AddToolButton(tr("rotate right"), "rotateRightBtn");
  connect(rotate_right_btn_, &QPushButton::released, this,
          [this] { ForEachLiveView(&DeskLivePreviewItemView::RotateRight); });
  reset_btn_ = AddToolButton(tr("reset"), "resetBtn");
  reset_btn_->setEnabled(false);
  connect(reset_btn_, &QPushButton::released, this,
          [this] { ForEachLiveView(&DeskLivePreviewItemView::Reset); });
  ToolsViewButton* quit_btn = AddToolButton(tr("quit"), "quitBtn");
  connect(quit_btn, &QPushButton::released, this, [this] { close(); });

  tools_view_->SetAutoFade(false);
  // Relayout centres the bar by its current width, so it takes its final size once all buttons are
  // in.
  tools_view_->adjustSize();
  setContentsMargins(kSideMargin, 0, kSideMargin, 0);
}

DeskLivePreviewView::~DeskLivePreviewView() = default;

ToolsViewButton* DeskLivePreviewView::AddToolButton(const QString& text, const char* object_name) {
  auto* button = new ToolsViewButton(text, tools_view_);
  button->setObjectName(object_name);
  tools_view_->AddWidget(button);
  return button;
}

// Runs one item view method on each recorded stream in start order, including those whose play
// failed.
void DeskLivePreviewView::ForEachLiveView(void (DeskLivePreviewItemView::*operation)()) {
  // The operations emit nothing that reaches back into the list, but a copy keeps the loop
  // sound whatever a receiver does.
  const QList<LiveItem> items = live_items_;
  for (const LiveItem& item : items) {
    if (item.view)
      (item.view->*operation)();
  }
}

bool DeskLivePreviewView::IsLiving(const std::string& item_id) const {
  for (const LiveItem& item : live_items_) {
    if (item.uuid == item_id)
      return item.view && item.view->IsLiving();
  }
  return false;
}

bool DeskLivePreviewView::StartLive(const std::string& uuid, const std::string& url) {
  auto* view = new DeskLivePreviewItemView(this);
  // Qt does not show a child added to an already visible parent by itself.
  view->setVisible(true);
  // A refused view has no entry in live_items_ yet, so deleting it here leaves nothing to undo and
  // no stop will be reported for it.
  if (!AddView(view)) {
    delete view;
    return false;
  }
  // Each handler takes the new value from the signal and reads the other from the view: at
  // rotation 90, a zoom back to 1.0 keeps reset enabled. The captured view is also the sender, so
  // the connection ends with it.
  connect(view, &DeskLivePreviewItemView::DeviceItemLiveZoomRateChanged, this,
          [this, view](std::string, double zoom_rate) {
            reset_btn_->setEnabled(view->Rotation() != 0 || !IsUnitZoom(zoom_rate));
          });
  connect(view, &DeskLivePreviewItemView::RotationChanged, this,
          [this, view](std::string, int rotation) {
            reset_btn_->setEnabled(rotation != 0 || !IsUnitZoom(view->ZoomRate()));
          });
  // Recorded before Play, so a stream that fails to start is still cleaned up and reported by
  // closeEvent.
  live_items_.append(LiveItem{url, uuid, view});
  if (!view->Play(uuid, QString::fromStdString(url)))
    return false;
  emit DeskLiveStarted(uuid, url);
  return true;
}

void DeskLivePreviewView::Show() {
  raise();
  // The window's own rectangle: its geometry would offset the preview by the window's place
  // in its host.
  if (MainWindow* window = MainWindow::Instance())
    setGeometry(window->rect());
  setVisible(true);
}

void DeskLivePreviewView::Relayout() {
  PreviewView::Relayout();
  // Item views added after the bar would otherwise be stacked above it.
  tools_view_->raise();
  // In a 1920 by 1080 preview, a bar of 400 by 60 goes to x = 760 and y = 1079 - 60 - 10 = 1009.
  tools_view_->move((width() - tools_view_->width()) / 2,
                    rect().bottom() - tools_view_->height() - kToolBarBottomGap);
}

void DeskLivePreviewView::PlaceWidget(QWidget* widget, const QRect& rect) {
  if (widget)
    widget->setGeometry(rect);
}

QRect DeskLivePreviewView::ContentsRect() const {
  return contentsRect();
}

void DeskLivePreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
}

void DeskLivePreviewView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void DeskLivePreviewView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A show at an unchanged size need not bring a resize event, so the layout is refreshed here
  // too.
  Relayout();
}

void DeskLivePreviewView::closeEvent(QCloseEvent* event) {
  Clear();
  // Taken out first, so a receiver that starts a new stream adds it to an empty list.
  const QList<LiveItem> items = std::exchange(live_items_, {});
  for (const LiveItem& item : items) {
    if (item.view) {
      item.view->StopLive();
      // Deletion waits for the event loop, so the view outlives the signal below and any of its
      // own calls still running.
      item.view->deleteLater();
    }
    emit DeskLiveStopped(item.uuid, item.url);
  }
  event->accept();
}

}  // namespace vell
