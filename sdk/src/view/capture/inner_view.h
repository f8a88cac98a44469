// A transparent frame with one round close button in its bottom-right corner, kept beside the
// capture status overlay for hosts that want to put a close control over it. The library
// itself places none; the type is registered with Qt's meta-type system.
//
//   auto* inner = new vell::InnerView(parent);
//   QObject::connect(inner->close_button(), &QPushButton::clicked, ...);
//
// Owned by its parent widget; styled by the patrol view's style sheet. Qt main thread only.
#ifndef SDK_SRC_VIEW_CAPTURE_INNER_VIEW_H_
#define SDK_SRC_VIEW_CAPTURE_INNER_VIEW_H_

#include <QFrame>
#include <QMetaType>

class QPushButton;

namespace vell {

class InnerView : public QFrame {
  Q_OBJECT

 public:
  explicit InnerView(QWidget* parent = nullptr);
  ~InnerView() override;

  QPushButton* close_button() const { return close_button_; }

 private:
  QPushButton* close_button_ = nullptr;
};

}  // namespace vell

Q_DECLARE_METATYPE(vell::InnerView*)

#endif  // SDK_SRC_VIEW_CAPTURE_INNER_VIEW_H_
