// A progress line: a text label with a spinning throbber at its right, styled by the sheet
// "qss_document_view.qss" ("progressTextLabel", "throbberView").
//
//   auto* progress = new vell::IndicatorProgressView(parent);
//   progress->setObjectName("documentItemViewProgressView");
//   progress->TextLabel()->setText(text);
//   progress->show();
//   progress->GetThrobber()->Start();  // showing does not start it; hiding stops it
//
// The throbber takes its colour from the sheet's `color`. The parent owns the view; the view
// owns the label and the throbber. Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_INDICATOR_PROGRESS_VIEW_H_
#define SDK_SRC_VIEW_BASE_INDICATOR_PROGRESS_VIEW_H_

#include <QFrame>

class QHBoxLayout;
class QLabel;

namespace vell {

class Throbber;

class IndicatorProgressView : public QFrame {
  Q_OBJECT

 public:
  explicit IndicatorProgressView(QWidget* parent = nullptr);

  QLabel* TextLabel() const { return label_; }
  Throbber* GetThrobber() const { return throbber_; }

 protected:
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QHBoxLayout* const layout_;
  QLabel* const label_;
  Throbber* const throbber_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_INDICATOR_PROGRESS_VIEW_H_
