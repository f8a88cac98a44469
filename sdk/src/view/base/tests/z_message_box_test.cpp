// The message box shown with and without a parent: its buttons and results, the card's sizes
// from the sheet, its placement, the wait that keeps the event loop running, the registry
// entry, a parent deleted under it, and the Chinese texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <cstdlib>
#include <functional>
#include <vector>

#include "base/at_exit_manager.h"
#include "view/base/z_message_box.h"
#include "view/base/z_return_manager.h"
#include "view/base/z_style_manager.h"

namespace {

using vell::ZMessageBox;

// Plain ints, because Show() takes the buttons as an int mask and its result is compared as an
// int.
constexpr int kOk = QMessageBox::Ok;
constexpr int kCancel = QMessageBox::Cancel;
constexpr int kIgnore = QMessageBox::Ignore;

class ZMessageBoxTest : public ::testing::Test {
 protected:
  // The tests compare the card's size in pixels, which depends on the library's sheets, so these
  // are loaded before a box is shown.
  void SetUp() override { ASSERT_TRUE(vell::ZStyleManager::Instance()->LoadStyleSheets()); }

  // Shows the box; `during` runs inside the wait, on the first pass of the event loop. A
  // generous guard hides a box that nobody closes, and fails the test.
  int ShowAndRun(QWidget* parent,
                 const QString& text,
                 int buttons,
                 std::function<void(ZMessageBox*)> during) {
    // Queued before Show() blocks, so it fires once the event loop inside Show() runs. A failed
    // ASSERT leaves only this lambda: the box then stays up until the guard hides it.
    QTimer::singleShot(0, [during] {
      ZMessageBox* box = ZMessageBox::Current();
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(box->isVisible());
      during(box);
    });
    // A local timer, destroyed when Show() returns, so it cannot fire during a later test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      ADD_FAILURE() << "the box was still shown after the hang guard";
      if (ZMessageBox* box = ZMessageBox::Current())
        box->hide();
    });
    guard.start(20000);
    return ZMessageBox::Show(parent, "Title", text, buttons);
  }

  // Buttons() also holds the buttons that were not asked for, which are hidden. isVisible() is
  // true only while the box itself is visible, so call this during the wait. The order is the
  // container's, not the one on screen.
  static std::vector<QPushButton*> VisibleButtons(ZMessageBox* box) {
    std::vector<QPushButton*> shown;
    for (QPushButton* button : box->Buttons())
      if (button->isVisible())
        shown.push_back(button);
    return shown;
  }

  // As a fixture member it outlives the widgets that a test body declares locally.
  vell::AtExitManager at_exit_;
};

TEST_F(ZMessageBoxTest, OkAndCancelShowInOrderAndReturnTheClickedCode) {
  QWidget parent;
  parent.resize(1400, 900);
  parent.show();
  struct Row {
    const char* click;  // "Ok", "Cancel" or null: hidden by other code
    int expected;
  };
  // The last row clicks nothing: where Cancel is offered, a box hidden by other code returns
  // Cancel.
  for (const Row row : {Row{"Ok", kOk}, Row{"Cancel", kCancel}, Row{nullptr, kCancel}}) {
    const int result = ShowAndRun(&parent, "Save the page?", kOk | kCancel, [&](ZMessageBox* box) {
      const std::vector<QPushButton*> shown = VisibleButtons(box);
      ASSERT_EQ(shown.size(), 2u);
      // The positions decide which button is which, so the text checks below also prove that Ok
      // stands left of Cancel.
      QPushButton* ok = shown[0]->x() < shown[1]->x() ? shown[0] : shown[1];
      QPushButton* cancel = ok == shown[0] ? shown[1] : shown[0];
      EXPECT_EQ(ok->text(), "Ok");
      EXPECT_EQ(cancel->text(), "Cancel");
      EXPECT_TRUE(ok->property("Apply").toBool());
      EXPECT_FALSE(cancel->property("Apply").toBool());
      // Data holds the button's own code, the same number that Show() returns after a click on it.
      EXPECT_EQ(ok->property("Data").toInt(), kOk);
      EXPECT_EQ(cancel->property("Data").toInt(), kCancel);
      if (!row.click)
        box->hide();
      else
        (QString(row.click) == "Ok" ? ok : cancel)->click();
    });
    EXPECT_EQ(result, row.expected) << (row.click ? row.click : "hidden");
    // Current() still gives a box after the wait: it is hidden, not deleted, and can be shown
    // again.
    EXPECT_FALSE(ZMessageBox::Current()->isVisible());
  }
}

TEST_F(ZMessageBoxTest, IgnoreAloneShowsNoButtonAndKeepsThePreviousResult) {
  QWidget parent;
  parent.resize(1200, 800);
  parent.show();
  auto hide_without_buttons = [](ZMessageBox* box) {
    EXPECT_TRUE(VisibleButtons(box).empty());
    box->hide();
  };
  // Ignore has no button, so only hide() can end this wait, and nothing sets a result. A new box
  // therefore gives 0; after Abort was clicked in the second call, the third still returns Abort.
  EXPECT_EQ(ShowAndRun(&parent, "nothing to press", kIgnore, hide_without_buttons), 0)
      << "a new box";
  EXPECT_EQ(ShowAndRun(&parent, "retry?", QMessageBox::Retry | QMessageBox::Abort,
                       [](ZMessageBox* box) { box->Buttons().value(QMessageBox::Abort)->click(); }),
            int(QMessageBox::Abort));
  EXPECT_EQ(ShowAndRun(&parent, "nothing to press", kIgnore, hide_without_buttons),
            int(QMessageBox::Abort));
}

TEST_F(ZMessageBoxTest, MessagesBelow130CharactersGetTheSmallCard) {
  QWidget parent;
  parent.resize(1600, 1000);
  parent.show();
  struct Row {
    int length;
    bool smallest;
    QSize card;
  };
  // 129 and 130 are the two sides of the limit. The short text comes last to show that the card
  // shrinks back after it has been large.
  for (const Row row : {Row{129, true, QSize(632, 325)}, Row{130, false, QSize(948, 488)},
                        Row{3, true, QSize(632, 325)}}) {
    // UTF-16 code units: one CJK character is one unit.
    const QString text = QString(row.length, QChar(0x6587));
    ShowAndRun(&parent, text, kOk, [&](ZMessageBox* box) {
      EXPECT_EQ(box->Card()->property("Smallest").toBool(), row.smallest) << row.length;
      EXPECT_EQ(box->Card()->size(), row.card) << row.length;
      box->hide();
    });
  }
}

TEST_F(ZMessageBoxTest, WithAParentTheCardSitsAtTheBottomCentreAndFollowsResizes) {
  QWidget parent;
  parent.resize(1400, 900);
  parent.show();
  ShowAndRun(&parent, "short", kOk, [&](ZMessageBox* box) {
    EXPECT_FALSE(box->isWindow());
    // The box covers the whole parent, so the card's coordinates below are also the parent's.
    EXPECT_EQ(box->geometry(), QRect(0, 0, 1400, 900));
    EXPECT_EQ(box->Card()->graphicsEffect(), nullptr) << "no shadow over a parent";
    const QRect card = box->Card()->geometry();
    EXPECT_EQ(card.size(), QSize(632, 325));
    // The card ends 20 pixels above the parent's bottom: 900 - 20 - 325 puts its top at 555, and
    // (1400 - 632) / 2 its left at 384. y + height is used because QRect::bottom() is one less.
    EXPECT_EQ(card.y() + card.height(), 900 - 20);
    EXPECT_EQ(card.x(), (1400 - 632) / 2);
    // The box must have followed by the next line, with no further pass of the event loop.
    parent.resize(1000, 700);
    EXPECT_EQ(box->size(), QSize(1000, 700));
    box->Buttons().value(kOk)->click();
  });
}

TEST_F(ZMessageBoxTest, WithoutAParentItIsACentredTopLevelWindowWithTheCardShadow) {
  // The box is expected on the screen under the cursor, or on the primary one if the cursor is
  // over none.
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  ShowAndRun(nullptr, "no parent", kOk, [&](ZMessageBox* box) {
    EXPECT_TRUE(box->isWindow());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_NE(box->Card()->graphicsEffect(), nullptr);
    // A window cannot paint outside itself, so the margins leave room for the shadow around the
    // card.
    EXPECT_EQ(box->contentsMargins(), QMargins(80, 80, 80, 80));
    const QRect placed = box->geometry();
    // QRect::center() rounds to whole pixels, for example to 399 for a width of 800 starting at 0,
    // so a difference of one is allowed.
    EXPECT_LE(std::abs(placed.center().x() - available.center().x()), 1);
    EXPECT_LE(std::abs(placed.center().y() - available.center().y()), 1);
    // The card's shadow shows in the margin below the card.
    const QImage image = box->grab().toImage();
    const QRect card = box->Card()->geometry();
    // Six pixels below the card is inside the 80 pixel margin, where only the shadow paints. The
    // corner at (2, 2) is beyond its reach and stays transparent.
    EXPECT_GT(image.pixelColor(card.center().x(), card.bottom() + 6).alpha(), 0);
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0) << "no dimming without a parent";
    box->Buttons().value(kOk)->click();
  });
}

TEST_F(ZMessageBoxTest, AfterItsParentWasDeletedANewShowMakesANewBox) {
  // On the heap, because the parent is deleted in the middle of the wait.
  auto* first_parent = new QWidget();
  first_parent->resize(900, 700);
  first_parent->show();
  // Deleting the parent also destroys the box, its child, while Show() is still waiting. Show()
  // has to end the wait and return a result without touching the destroyed box.
  const int during_delete = ShowAndRun(first_parent, "parent goes", kOk | kCancel,
                                       [&](ZMessageBox*) { delete first_parent; });
  EXPECT_EQ(during_delete, kCancel) << "the result the box had";
  // Neither Current() nor the registry may keep a pointer to the destroyed box.
  EXPECT_EQ(ZMessageBox::Current(), nullptr);
  EXPECT_TRUE(vell::ZReturnManager::Instance()->Stack().isEmpty());

  QWidget second_parent;
  second_parent.resize(800, 600);
  second_parent.show();
  EXPECT_EQ(ShowAndRun(&second_parent, "again", kOk,
                       [&](ZMessageBox* box) {
                         EXPECT_EQ(box->parentWidget(), &second_parent);
                         box->Buttons().value(kOk)->click();
                       }),
            kOk);
}

TEST_F(ZMessageBoxTest, TimersAndQueuedCallsRunDuringTheWait) {
  QWidget parent;
  parent.resize(800, 600);
  parent.show();
  bool timer_ran = false, queued_ran = false;
  // The lambda returns at once and leaves the box open. The click comes at 60 ms, after the 30 ms
  // timer and the queued call, so both flags can be set only if the wait handles events.
  const int result = ShowAndRun(&parent, "wait", kOk | kCancel, [&](ZMessageBox* box) {
    QTimer::singleShot(30, [&] { timer_ran = true; });
    QMetaObject::invokeMethod(
        qApp, [&] { queued_ran = true; }, Qt::QueuedConnection);
    // The box is captured by value, since the lambda's parameter is gone when the timer fires.
    QTimer::singleShot(60, [box] { box->Buttons().value(kOk)->click(); });
  });
  EXPECT_EQ(result, kOk);
  EXPECT_TRUE(timer_ran);
  EXPECT_TRUE(queued_ran);
}

TEST_F(ZMessageBoxTest, StandsInTheRegistryAsHideWhileShown) {
  QWidget parent;
  parent.resize(800, 600);
  parent.show();
  vell::ZReturnManager* registry = vell::ZReturnManager::Instance();
  ShowAndRun(&parent, "registered", kOk, [&](ZMessageBox* box) {
    EXPECT_EQ(registry->Stack(), (QList<QWidget*>{box}));
    // The method is kept by name and called through the meta-object, so it has to be a slot or
    // otherwise invokable; QWidget::hide() is a slot. Calling it also ends the wait, without a
    // click.
    EXPECT_EQ(registry->MethodOf(box), "hide");
    // What a reader of the registry would do.
    QMetaObject::invokeMethod(registry->Stack().last(),
                              registry->MethodOf(box).toLatin1().constData());
  });
  EXPECT_TRUE(registry->Stack().isEmpty());
}

TEST_F(ZMessageBoxTest, ChineseTextsWithTheCatalogueLoaded) {
  QTranslator translator;
  ASSERT_TRUE(translator.load(":/languages/vell.ui_zh_CN.qm"));
  // Installed before the box is shown, so that its texts are looked up in the catalogue.
  QCoreApplication::installTranslator(&translator);
  struct Row {
    int code;
    const char* chinese;
    bool apply;
  };
  const Row rows[] = {
      {QMessageBox::Ok, "确定", true},
      {QMessageBox::Save, "保存", true},
      {QMessageBox::SaveAll, "全部保存", true},
      {QMessageBox::Open, "打开", false},
      {QMessageBox::Yes, "是", true},
      {QMessageBox::YesToAll, "全部都是", true},
      {QMessageBox::No, "否", false},
      {QMessageBox::NoToAll, "全部皆否", false},
      {QMessageBox::Abort, "放弃", false},
      {QMessageBox::Retry, "重试", false},
      {QMessageBox::Close, "关闭", false},
      {QMessageBox::Cancel, "取消", false},
      {QMessageBox::Discard, "忽略", false},
      {QMessageBox::Help, "帮助", false},
      {QMessageBox::Apply, "应用", true},
      {QMessageBox::Reset, "重置", false},
      {QMessageBox::RestoreDefaults, "恢复默认", false},
  };
  QWidget parent;
  parent.resize(1200, 800);
  parent.show();
  ShowAndRun(&parent, "zh", QMessageBox::Yes | QMessageBox::No, [&](ZMessageBox* box) {
    // Equal sizes, with every row found below, mean that the table and the box hold the same 17
    // codes. A new button needs a row here.
    ASSERT_EQ(box->Buttons().size(), int(std::size(rows)));
    EXPECT_FALSE(box->Buttons().contains(kIgnore));
    for (const Row& row : rows) {
      QPushButton* button = box->Buttons().value(row.code);
      ASSERT_NE(button, nullptr) << row.code;
      EXPECT_EQ(button->text(), QString::fromUtf8(row.chinese)) << row.code;
      EXPECT_EQ(button->property("Apply").toBool(), row.apply) << row.code;
      // Every button has its text, but only the two asked for are visible.
      EXPECT_EQ(button->isVisible(), row.code == QMessageBox::Yes || row.code == QMessageBox::No);
    }
    box->Buttons().value(QMessageBox::No)->click();
  });
  // Other tests compare the English texts, so the catalogue must not stay installed.
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace
