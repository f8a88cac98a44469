// A frameless QDialog with an optional header: a title label "headTitleLabel" and a flat
// "close" button "closeButton" (which rejects the dialog) in the frame "frmHeader". A dialog
// with a header can be dragged by a left press on the header, and only there; one without a
// header never drags.
//
//   auto* dialog = new vell::ZBaseDialog(parent, Qt::FramelessWindowHint | Qt::Dialog, true);
//   dialog->TitleLabel()->setText(tr("Devices"));
//   dialog->AddContentLayout(content_layout);
//
// The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_Z_BASE_DIALOG_H_
#define SDK_SRC_VIEW_BASE_Z_BASE_DIALOG_H_

#include <QDialog>
#include <QPoint>

class QFrame;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace vell {

class ZBaseDialog : public QDialog {
  Q_OBJECT

 public:
  ZBaseDialog(QWidget* parent, Qt::WindowFlags flags, bool with_header);
  ~ZBaseDialog() override;

  // Adds `layout` to the content area below the header; the dialog takes it.
  void AddContentLayout(QLayout* layout);

  // Whether `global_point` lies on the header; always false without one.
  virtual bool HeaderHitTest(const QPoint& global_point);

  // Null without a header.
  QLabel* TitleLabel() const { return title_label_; }
  QFrame* Header() const { return header_; }
  QPushButton* CloseButton() const { return close_button_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  const bool with_header_;
  QPoint drag_offset_;
  bool dragging_ = false;
  QLabel* title_label_ = nullptr;
  QFrame* header_ = nullptr;
  QPushButton* close_button_ = nullptr;
  QVBoxLayout* content_layout_ = nullptr;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_Z_BASE_DIALOG_H_
