/*
 * Turns clicks on one shared overlay into a blocking call. Show finds or makes the box, and Exec
 * fills it, presets result_, shows it and waits in a nested event loop. A click stores its code
 * and hides the box, and hideEvent tells every waiting loop to quit. The destructor does the same
 * for a box deleted during a wait and leaves the result in LastResult(), because Exec can no
 * longer read the members.
 */
#include "view/base/z_message_box.h"

#include <QCursor>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "view/base/graphics_drop_shadow_effect.h"
#include "view/base/z_return_manager.h"

namespace vell {

namespace {

// Guarded: the box's parent may delete it at any time.
QPointer<ZMessageBox>& Box() {
  static QPointer<ZMessageBox> box;
  return box;
}

// The result of a box deleted while a Show waited on it.
int& LastResult() {
  static int result = 0;
  return result;
}

// Messages shorter than this get the small card.
constexpr int kSmallestBelow = 130;

}  // namespace

int ZMessageBox::Show(QWidget* parent, const QString& title, const QString& text, int buttons) {
  if (!Box())
    Box() = new ZMessageBox(parent);
  return Box()->Exec(parent, title, text, buttons);
}

ZMessageBox* ZMessageBox::Current() {
  return Box().data();
}

ZMessageBox::ZMessageBox(QWidget* parent) : ZBaseFullScreenWidget(parent, true) {
  InitStandardButtons();
  InitUi();
  // Decided once, by the parent the box is made with: a box without one gets a shadow around its
  // card, and the margins of 80 leave room for it. A later Exec with another parent does not
  // change this.
  if (!parent) {
    auto* shadow = new base::QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(40);
    shadow->setColor(QColor(31, 32, 39, 255));
    shadow->setOffset(0, 2);
    shadow->setCornerRadius(40, 40);
    card_->setGraphicsEffect(shadow);
    setContentsMargins(80, 80, 80, 80);
  }
}

ZMessageBox::~ZMessageBox() {
  // A wait on a box that its parent deletes ends here, with the result it had.
  LastResult() = result_;
  // Repeats the work of hideEvent, because that override no longer runs once the base class
  // destructors are at work.
  ZReturnManager::Instance()->Unregister(this);
  for (QEventLoop* loop : loops_)
    loop->quit();
}

void ZMessageBox::InitStandardButtons() {
  struct Entry {
    int code;
    const char* text;
    bool apply;
  };
  // Each code is a single bit, so a caller can join several in one int and Exec can test them with
  // &.
  static const Entry kEntries[] = {
      {QMessageBox::Ok, QT_TR_NOOP("Ok"), true},
      {QMessageBox::Save, QT_TR_NOOP("Save"), true},
      {QMessageBox::SaveAll, QT_TR_NOOP("SaveAll"), true},
      {QMessageBox::Open, QT_TR_NOOP("Open"), false},
      {QMessageBox::Yes, QT_TR_NOOP("Yes"), true},
      {QMessageBox::YesToAll, QT_TR_NOOP("YesToAll"), true},
      {QMessageBox::No, QT_TR_NOOP("No"), false},
      {QMessageBox::NoToAll, QT_TR_NOOP("NoToAll"), false},
      {QMessageBox::Abort, QT_TR_NOOP("Abort"), false},
      {QMessageBox::Retry, QT_TR_NOOP("Retry"), false},
      {QMessageBox::Close, QT_TR_NOOP("Close"), false},
      {QMessageBox::Cancel, QT_TR_NOOP("Cancel"), false},
      {QMessageBox::Discard, QT_TR_NOOP("Discard"), false},
      {QMessageBox::Help, QT_TR_NOOP("Help"), false},
      {QMessageBox::Apply, QT_TR_NOOP("Apply"), true},
      {QMessageBox::Reset, QT_TR_NOOP("Reset"), false},
      {QMessageBox::RestoreDefaults, QT_TR_NOOP("RestoreDefaults"), false},
  };
  // QT_TR_NOOP only marks the texts for the translation tools; tr() looks them up here, once per
  // box, so a later change of language does not reach a box already made.
  for (const Entry& entry : kEntries)
    standard_buttons_.insert(entry.code, StandardButton{tr(entry.text), entry.apply});
}

void ZMessageBox::InitUi() {
  card_ = new QFrame(this);
  card_->setObjectName("messagBox");
  icon_ = new QPushButton(card_);
  icon_->setObjectName("messageBoxIcon");
  title_ = new QLabel(card_);
  title_->setObjectName("messageBoxTitle");
  title_->setAlignment(Qt::AlignLeft);
  message_ = new QLabel(card_);
  message_->setObjectName("messageBoxContent");
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  auto* header = new QHBoxLayout();
  header->setSpacing(0);
  header->setContentsMargins(0, 0, 0, 0);
  header->addStretch();
  header->addWidget(icon_, 0, Qt::AlignVCenter);
  header->addSpacing(18);
  header->addWidget(title_, 0, Qt::AlignVCenter);
  header->addStretch();

  buttons_.clear();
  auto* row = new QHBoxLayout();
  row->addStretch();
  // QMap runs by ascending key, so the codes and not the table set the order of the row: Ok
  // (0x400) comes before Cancel (0x400000). Every button is made now, and Exec only shows or hides
  // them.
  for (auto it = standard_buttons_.cbegin(); it != standard_buttons_.cend(); ++it) {
    auto* button = new QPushButton(it.value().text, card_);
    button->setProperty("Data", it.key());
    button->setProperty("Apply", it.value().apply);
    connect(button, &QPushButton::clicked, this, &ZMessageBox::OnButtonClicked);
    buttons_.insert(it.key(), button);
    // An explicit hide() keeps the button hidden when the card is shown.
    button->hide();
    row->addWidget(button);
  }
  row->addStretch();
  row->setSpacing(20);
  row->setContentsMargins(0, 0, 0, 0);

  auto* card_layout = new QVBoxLayout(card_);
  card_layout->addLayout(header);
  card_layout->addWidget(message_);
  card_layout->addLayout(row);
  card_layout->setSpacing(20);
  card_layout->setContentsMargins(80, 20, 80, 20);

  SetContentWidget(card_, QMargins(0, 0, 0, 20), false);
}

int ZMessageBox::Exec(QWidget* parent, const QString& title, const QString& text, int buttons) {
  // Does nothing when the parent is the same. A new parent hides a box still on screen, whose
  // hideEvent then tells the loops of earlier calls to quit, and the show() below is needed to
  // bring it back.
  setParent(parent);
  if (parent && IsFullScreen())
    resize(parent->size());
  title_->setText(title);
  message_->setText(text);
  // A text of 129 characters sets the property to true, one of 130 to false. Style sheet rules
  // that test a property are applied again only by the unpolish and polish that follow.
  card_->setProperty("Smallest", text.size() < kSmallestBelow);
  card_->style()->unpolish(card_);
  card_->style()->polish(card_);

  // The box is reused, so the buttons of the previous call must go first.
  for (QPushButton* button : buttons_)
    button->hide();
  for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it) {
    if (buttons & it.key()) {
      it.value()->show();
      // Each match overwrites the last, in ascending order: Ok | Cancel stores 0x400 and then
      // 0x400000, so a box hidden without a click returns Cancel.
      result_ = it.key();
    }
  }

  // Matters only for a box without a parent, which is a window of its own.
  setWindowModality(Qt::ApplicationModal);
  raise();
  show();
  if (parent && IsFullScreen()) {
    move(0, 0);
  } else {
    // Done after show(), when the layout has given the box its size. No screen is found if the
    // cursor lies outside all of them, hence the primary one.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
      screen = QGuiApplication::primaryScreen();
    if (screen) {
      QRect placed = geometry();
      placed.moveCenter(screen->availableGeometry().center());
      move(placed.topLeft());
    }
  }

  // The box may be deleted with its parent during the wait: `this` is then gone.
  QPointer<ZMessageBox> self(this);
  // Under a hidden parent show() leaves the box invisible. No click could then end the wait, so
  // the preset result is returned at once.
  if (isVisible()) {
    QEventLoop loop;
    loops_.append(&loop);
    loop.exec(QEventLoop::AllEvents);
    if (!self)
      return LastResult();
    // Must leave the list before `loop` goes out of scope, or a later hide would call quit() on a
    // dead object.
    loops_.removeOne(&loop);
  }
  return result_;
}

void ZMessageBox::OnButtonClicked() {
  // Null when the slot is called directly and not through a signal.
  QObject* button = sender();
  if (!button)
    return;
  result_ = button->property("Data").toInt();
  // Runs hideEvent at once; Exec returns the code stored above when its loop ends.
  hide();
}

void ZMessageBox::showEvent(QShowEvent* event) {
  ZBaseFullScreenWidget::showEvent(event);
  ZReturnManager::Instance()->Register(this, "hide");
}

void ZMessageBox::hideEvent(QHideEvent* event) {
  ZBaseFullScreenWidget::hideEvent(event);
  ZReturnManager::Instance()->Unregister(this);
  // Show calls can nest on the one box. All their loops are told to quit, but they return
  // innermost first, and each call gets the same result_.
  for (QEventLoop* loop : loops_)
    loop->quit();
}

}  // namespace vell
