// The library's modal message box: a dimming overlay over the parent with a white card
// ("messagBox") holding an icon, a title, the message and the requested standard buttons.
//
//   int code = vell::ZMessageBox::Show(main_window, tr("Error"), tr("..."),
//                                      QMessageBox::Ok | QMessageBox::Cancel);
//
// Show waits on a local event loop (timers and queued calls of the thread keep running) and
// returns only after the box is hidden: the code of the pressed button, or, when other code
// hid the box, the highest requested code (the previous result when none of the requested
// codes has a button, 0 on a new box). The one box is made at the first Show and belongs to
// the parent given then; once that parent is gone, the next Show makes a new one. While
// shown it stands in ZReturnManager under "hide". Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_Z_MESSAGE_BOX_H_
#define SDK_SRC_VIEW_BASE_Z_MESSAGE_BOX_H_

#include <QList>
#include <QMap>
#include <QString>

#include "view/base/z_base_full_screen_widget.h"

class QEventLoop;
class QFrame;
class QLabel;
class QPushButton;

namespace vell {

class ZMessageBox : public ZBaseFullScreenWidget {
  Q_OBJECT

 public:
  struct StandardButton {
    QString text;
    bool apply = false;
  };

  static int Show(QWidget* parent, const QString& title, const QString& text, int buttons);

  // The box made by an earlier Show, if it still exists.
  static ZMessageBox* Current();

  ~ZMessageBox() override;

  QFrame* Card() const { return card_; }
  QLabel* TitleLabel() const { return title_; }
  QLabel* MessageLabel() const { return message_; }
  const QMap<int, QPushButton*>& Buttons() const { return buttons_; }
  const QMap<int, StandardButton>& StandardButtons() const { return standard_buttons_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  explicit ZMessageBox(QWidget* parent);

  void InitStandardButtons();
  void InitUi();
  int Exec(QWidget* parent, const QString& title, const QString& text, int buttons);
  void OnButtonClicked();

  int result_ = 0;
  QFrame* card_ = nullptr;
  QPushButton* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QMap<int, StandardButton> standard_buttons_;
  QMap<int, QPushButton*> buttons_;
  // The loops of the Show calls waiting on this box, innermost last.
  QList<QEventLoop*> loops_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_Z_MESSAGE_BOX_H_
