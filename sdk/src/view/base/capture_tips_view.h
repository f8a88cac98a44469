// A full-screen overlay that tells the students how to get ready for a capture: a title, four
// numbered tips, a "Got it" button "okBtn" and a "Don't show next time" check box standing
// 10 px right of the button on its bottom line. "Got it" hides the overlay; hiding or closing
// it ends the local event loop set with SetEventLoop, so an owner can wait for the user:
//
//   auto* tips = new vell::CaptureTipsView(main_window);
//   QEventLoop loop;
//   tips->SetEventLoop(&loop);
//   tips->show();
//   loop.exec();
//   tips->SetEventLoop(nullptr);
//   bool skip_next_time = tips->CheckBox()->isChecked();
//
// The parent owns it; the loop stays the owner's. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_CAPTURE_TIPS_VIEW_H_
#define SDK_SRC_VIEW_BASE_CAPTURE_TIPS_VIEW_H_

#include <QPointer>

#include "view/base/z_base_full_screen_widget.h"

class QCheckBox;
class QEventLoop;
class QPushButton;

namespace vell {

class CaptureTipsView : public ZBaseFullScreenWidget {
  Q_OBJECT

 public:
  explicit CaptureTipsView(QWidget* parent);
  ~CaptureTipsView() override;

  // The loop to end when the overlay is hidden or closed; null for none.
  void SetEventLoop(QEventLoop* loop);

  QWidget* Content() const { return content_; }
  QCheckBox* CheckBox() const { return check_box_; }
  QPushButton* OkButton() const { return ok_button_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void QuitEventLoop();

  QWidget* content_ = nullptr;
  QPointer<QEventLoop> event_loop_;
  QCheckBox* check_box_ = nullptr;
  QPushButton* ok_button_ = nullptr;
  bool dont_show_ = false;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_CAPTURE_TIPS_VIEW_H_
