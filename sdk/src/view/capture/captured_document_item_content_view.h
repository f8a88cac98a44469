// The small transparent frame that carries the round close button of a captured page
// ("capturedDocumentItemContentView" with its "closeButton", styled by "qss_patrol_view.qss").
//
//   auto* content = new vell::CapturedDocumentItemContentView();
//   QObject::connect(content->close_button(), &QPushButton::clicked, ...);
//
// Owned by the proxy item that shows it. Qt main thread only.
#ifndef SDK_SRC_VIEW_CAPTURE_CAPTURED_DOCUMENT_ITEM_CONTENT_VIEW_H_
#define SDK_SRC_VIEW_CAPTURE_CAPTURED_DOCUMENT_ITEM_CONTENT_VIEW_H_

#include <QFrame>

class QPushButton;

namespace vell {

class CapturedDocumentItemContentView : public QFrame {
 public:
  explicit CapturedDocumentItemContentView(QWidget* parent = nullptr);

  QPushButton* close_button() const { return close_button_; }

 private:
  QPushButton* close_button_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_CAPTURE_CAPTURED_DOCUMENT_ITEM_CONTENT_VIEW_H_
