// The desk live preview: an overlay of the main window that plays the live streams of one to
// four desks side by side, with a floating tool bar at its bottom that zooms, rotates or resets
// every shown stream at once and closes the preview.
//
//   auto* preview = new vell::DeskLivePreviewView(main_window);  // a child, outside any layout
//   preview->hide();
//   if (!preview->IsLiving(item_id)) {
//     preview->StartLive(item_id, url);  // false when the local play failed; the view stays
//     preview->Show();                   // over the whole main window
//   }
//   connect(preview, &vell::DeskLivePreviewView::DeskLiveStopped, ...);  // one per stream
//
// Closing the preview (its "quit" button or any close()) stops and discards every stream view
// and emits DeskLiveStopped for each stream in start order; the preview itself lives as long
// as its parent. The reset button is enabled while the last view that reported a zoom step
// or a rotation is turned or zoomed away from 1.0. Qt main thread only.
#ifndef SDK_SRC_VIEW_PREVIEW_DESK_LIVE_PREVIEW_VIEW_H_
#define SDK_SRC_VIEW_PREVIEW_DESK_LIVE_PREVIEW_VIEW_H_

#include <QList>
#include <QRect>
#include <QWidget>

#include <string>

#include "view/preview/desk_live_preview_item_view.h"
#include "view/preview/preview_view.h"

namespace vell {

class ToolsView;
class ToolsViewButton;

class DeskLivePreviewView : public PreviewView<DeskLivePreviewItemView, QWidget, QWidget> {
  Q_OBJECT

 public:
  // One stream started through StartLive.
  struct LiveItem {
    std::string url;
    std::string uuid;
    DeskLivePreviewItemView* view = nullptr;  // a child of the preview, also in views()
  };

  // Left, top, right and bottom contents margins, and the tool bar's gap to the bottom edge.
  static constexpr int kSideMargin = 135;
  static constexpr int kToolBarBottomGap = 10;

  explicit DeskLivePreviewView(QWidget* parent);
  ~DeskLivePreviewView() override;

  // Whether the first stream of `item_id` plays; later streams of the same item are not
  // looked at. False when there is none.
  bool IsLiving(const std::string& item_id) const;

  // Adds a view for the stream and starts playing it; true and DeskLiveStarted when the play
  // started. A view whose play failed stays until the preview closes.
  bool StartLive(const std::string& uuid, const std::string& url);

  // Raises the preview over the whole area of the main window (MainWindow::Instance(), the
  // view controller's) and shows it. Without a main window the geometry stays as it is.
  void Show() override;
  void Relayout() override;
  void PlaceWidget(QWidget* widget, const QRect& rect) override;
  QRect ContentsRect() const override;

  const QList<LiveItem>& live_items() const { return live_items_; }
  ToolsView* tools_view() const { return tools_view_; }
  ToolsViewButton* zoom_in_button() const { return zoom_in_btn_; }
  ToolsViewButton* zoom_out_button() const { return zoom_out_btn_; }
  ToolsViewButton* reset_button() const { return reset_btn_; }
  ToolsViewButton* rotate_left_button() const { return rotate_left_btn_; }
  ToolsViewButton* rotate_right_button() const { return rotate_right_btn_; }

 signals:
  void DeskLiveStopped(std::string uuid, std::string url);
  void DeskLiveStarted(std::string uuid, std::string url);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Adds one tool button, its text translated in this class's context.
  ToolsViewButton* AddToolButton(const QString& text, const char* object_name);
  void ForEachLiveView(void (DeskLivePreviewItemView::*operation)());

  QList<LiveItem> live_items_;
  ToolsView* tools_view_ = nullptr;
  ToolsViewButton* zoom_in_btn_ = nullptr;
  ToolsViewButton* zoom_out_btn_ = nullptr;
  ToolsViewButton* reset_btn_ = nullptr;
  ToolsViewButton* rotate_left_btn_ = nullptr;
  ToolsViewButton* rotate_right_btn_ = nullptr;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_PREVIEW_DESK_LIVE_PREVIEW_VIEW_H_
