// The overlay base (size, dimming fill, mouse), the dialog bases' dragging, and the popup
// registry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>

#include <cstdlib>

#include "view/base/z_base_dialog.h"
#include "view/base/z_base_full_screen_widget.h"
#include "view/base/z_pop_dialog.h"
#include "view/base/z_return_manager.h"

namespace {

using vell::ZBaseDialog;
using vell::ZBaseFullScreenWidget;
using vell::ZPopDialog;
using vell::ZReturnManager;

// Sends a mouse event straight to `widget` at its local point `local`.
void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& local) {
  // The global point is worked out from where the widget stands now, so the same local point names
  // another screen position once the widget has moved. DragBy depends on this.
  const QPointF global = widget->mapToGlobal(QPointF(local));
  // Qt reports the buttons still held apart from the one that caused the event: a release has none
  // held, and a move has left held but no causing button.
  const Qt::MouseButtons buttons =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, QPointF(local), global,
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    Qt::NoModifier);
  // Delivery is synchronous, so results can be checked on the next line. A mouse event that the
  // widget ignores still climbs to its parent, as with real input.
  QApplication::sendEvent(widget, &event);
}

// Counts the mouse events that reach it.
class MouseCounter : public QWidget {
 public:
  int presses = 0, moves = 0, releases = 0;

 protected:
  // The handlers leave the event accepted, so it stops here and is counted once.
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void mouseMoveEvent(QMouseEvent*) override { ++moves; }
  void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

// The grab renders the widget together with its visible children, so a pixel of the parent
// includes whatever an overlay blends on top of it.
QColor PixelAt(QWidget* widget, const QPoint& point) {
  return widget->grab().toImage().pixelColor(point);
}

TEST(ZBaseFullScreenWidgetTest, FullScreenCoversItsParentAndFollowsEveryResize) {
  QWidget parent;
  parent.resize(400, 300);
  ZBaseFullScreenWidget overlay(&parent, true);
  // The size is already right before anything is shown, so it comes from construction and not from
  // a resize event.
  EXPECT_EQ(overlay.geometry(), QRect(0, 0, 400, 300));
  // A hidden widget's resizes reach its filters only once it is shown.
  parent.show();
  EXPECT_EQ(overlay.objectName(), "fullScreenWidget");
  EXPECT_TRUE(overlay.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(overlay.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(overlay.isWindow());
  // The sizes grow, shrink and grow again, so an overlay that only ever expanded would fail at 120
  // x 90.
  for (const QSize size : {QSize(640, 480), QSize(120, 90), QSize(1000, 800)}) {
    parent.resize(size);
    EXPECT_EQ(overlay.size(), size);
  }
}

TEST(ZBaseFullScreenWidgetTest, WithFullScreenOffItIsNotSizedAtFirstButFollowsLaterResizes) {
  QWidget parent;
  parent.resize(400, 300);
  parent.show();
  ZBaseFullScreenWidget overlay(&parent, false);
  EXPECT_NE(overlay.size(), QSize(400, 300));
  // A size of its own, unlike the parent's, shows that being shown does not stretch the overlay.
  // The next resize of the parent replaces it all the same.
  overlay.resize(50, 40);
  overlay.show();
  EXPECT_EQ(overlay.size(), QSize(50, 40));
  parent.resize(500, 350);
  EXPECT_EQ(overlay.size(), QSize(500, 350));
  parent.resize(260, 200);
  EXPECT_EQ(overlay.size(), QSize(260, 200));
}

TEST(ZBaseFullScreenWidgetTest, DimsItsParentWithTheFillColourOfTheFullScreenFlag) {
  struct Row {
    bool full_screen;
    int alpha;
  };
  // The fill is black at the given alpha. A grey of 240 becomes 240 * 153 / 255 = 144 under 0x66
  // (102), and 240 * 254 / 255, about 239, under 0x01.
  for (const Row row : {Row{true, 0x66}, Row{false, 0x01}}) {
    QWidget parent;
    parent.resize(200, 150);
    parent.show();
    const QColor plain = PixelAt(&parent, QPoint(100, 75));
    ZBaseFullScreenWidget overlay(&parent, row.full_screen);
    overlay.resize(200, 150);
    overlay.show();
    for (const QPoint point : {QPoint(0, 0), QPoint(100, 75), QPoint(199, 149)}) {
      const QColor pixel = PixelAt(&parent, point);
      const int expected = qRound(plain.red() * (255 - row.alpha) / 255.0);
      // One level of tolerance absorbs rounding in the blend.
      EXPECT_LE(std::abs(pixel.red() - expected), 1)
          << row.full_screen << " at " << point.x() << ": " << pixel.red() << " over "
          << plain.red();
      EXPECT_EQ(pixel.red(), pixel.blue());
    }
    // At alpha 1 the expected value is within one level of the undimmed colour, so the tolerant
    // check above would pass with no fill at all. This strict comparison proves that something was
    // painted.
    if (!row.full_screen) {
      EXPECT_LT(PixelAt(&parent, QPoint(100, 75)).red(), plain.red()) << "still drawn";
    }
  }
}

TEST(ZBaseFullScreenWidgetTest, SwallowsPressMoveAndReleaseBeforeTheParentSeesThem) {
  MouseCounter parent;
  parent.resize(200, 150);
  ZBaseFullScreenWidget overlay(&parent, true);
  parent.show();
  overlay.show();
  const QPoint start = overlay.pos();
  SendMouse(&overlay, QEvent::MouseButtonPress, QPoint(20, 20));
  SendMouse(&overlay, QEvent::MouseMove, QPoint(60, 50));
  SendMouse(&overlay, QEvent::MouseButtonRelease, QPoint(60, 50));
  EXPECT_EQ(parent.presses, 0);
  EXPECT_EQ(parent.moves, 0);
  EXPECT_EQ(parent.releases, 0);
  EXPECT_EQ(overlay.pos(), start) << "the overlay never drags";

  // A plain child lets the same events through, so the counter would have seen them.
  QWidget plain(&parent);
  // QWidget's default handlers ignore mouse events, so the press moves on to the parent. Without
  // this control, the zero counts above could just mean that events never propagate.
  plain.resize(200, 150);
  plain.show();
  SendMouse(&plain, QEvent::MouseButtonPress, QPoint(20, 20));
  EXPECT_EQ(parent.presses, 1);
}

TEST(ZBaseFullScreenWidgetTest, WithoutAParentItPaintsNoFillAndWatchesNothing) {
  QWidget parent;
  parent.resize(300, 200);
  parent.show();
  {
    ZBaseFullScreenWidget overlay(nullptr, true);
    overlay.resize(80, 60);
    overlay.show();
    // A painted fill would darken the window colour, so equality with the palette shows that none
    // was drawn even though the flag is true.
    const QColor background = overlay.palette().color(QPalette::Window);
    const QImage image = overlay.grab().toImage();
    for (const QPoint point : {QPoint(0, 0), QPoint(40, 30), QPoint(79, 59)})
      EXPECT_EQ(image.pixelColor(point).rgb(), background.rgb()) << point.x();

    // Given a parent later, it still does not follow that parent: no filter was installed.
    overlay.setParent(&parent);
    // setParent hides the widget, so it has to be shown again before the parent's resize can be a
    // meaningful check.
    overlay.resize(80, 60);
    overlay.show();
    parent.resize(500, 400);
    EXPECT_EQ(overlay.size(), QSize(80, 60));
  }
}

TEST(ZBaseFullScreenWidgetTest, SetContentWidgetCentresTheWidgetOverTheMargins) {
  QWidget parent;
  parent.resize(600, 400);
  ZBaseFullScreenWidget overlay(&parent, true);
  auto* card = new QFrame(&overlay);
  card->setFixedSize(200, 100);
  // With false the card sits at the bottom: x = (600 - 200) / 2 = 200 and y = 400 - 20 - 100 =
  // 280.
  overlay.SetContentWidget(card, QMargins(0, 0, 0, 20), false);
  parent.show();
  overlay.show();
  EXPECT_EQ(card->geometry(), QRect(200, 280, 200, 100)) << "bottom centre, 20 px up";

  auto* centred = new QFrame(&overlay);
  centred->setFixedSize(100, 50);
  centred->show();
  // A hidden widget takes no room in a Qt layout, so the first card cannot push the second off
  // centre.
  card->hide();
  overlay.SetContentWidget(centred, QMargins(0, 0, 0, 0), true);
  // Applies the layout now instead of waiting for the event loop, which this test does not run.
  overlay.layout()->activate();
  EXPECT_EQ(centred->geometry().center(), QRect(0, 0, 600, 400).center());
}

class DialogDragTest : public ::testing::Test {
 protected:
  // Presses at `press` (local to `widget`), moves by (40, 30) and releases; returns how far
  // the widget moved.
  static QPoint DragBy(QWidget* widget, const QPoint& press) {
    const QPoint before = widget->pos();
    // Kept in screen coordinates because the widget, and with it every local point, shifts during
    // the drag.
    const QPoint global_press = widget->mapToGlobal(press);
    SendMouse(widget, QEvent::MouseButtonPress, press);
    // The move's point, in the widget's coordinates at the time of the press.
    const QPoint to = widget->mapFromGlobal(global_press + QPoint(40, 30));
    SendMouse(widget, QEvent::MouseMove, to);
    // The release goes back to the original screen point. A widget that also followed the release
    // would end where it began and the result would be (0, 0) instead of (40, 30).
    SendMouse(widget, QEvent::MouseButtonRelease, widget->mapFromGlobal(global_press));
    return widget->pos() - before;
  }
};

TEST_F(DialogDragTest, AHeaderedDialogDragsOnlyByItsHeader) {
  ZBaseDialog dialog(nullptr, Qt::FramelessWindowHint | Qt::Dialog, true);
  auto* content = new QVBoxLayout();
  auto* body = new QLabel("body");
  body->setMinimumSize(300, 200);
  content->addWidget(body);
  dialog.AddContentLayout(content);
  dialog.move(100, 100);
  dialog.show();
  ASSERT_NE(dialog.Header(), nullptr);
  EXPECT_EQ(dialog.Header()->objectName(), "frmHeader");
  EXPECT_EQ(dialog.TitleLabel()->objectName(), "headTitleLabel");
  const QRect header = dialog.Header()->geometry();
  // An empty header rectangle would make the drag and the contains check below meaningless.
  ASSERT_GT(header.height(), 0);

  EXPECT_EQ(DragBy(&dialog, header.center()), QPoint(40, 30));
  const QPoint in_body = body->geometry().center();
  ASSERT_FALSE(header.contains(in_body));
  EXPECT_EQ(DragBy(&dialog, in_body), QPoint(0, 0));
  // A move after the release does not drag.
  const QPoint before = dialog.pos();
  SendMouse(&dialog, QEvent::MouseMove, header.center() + QPoint(5, 5));
  EXPECT_EQ(dialog.pos(), before);
}

TEST_F(DialogDragTest, CloseRejectsTheDialogAndReadsInChinese) {
  QTranslator translator;
  ASSERT_TRUE(translator.load(":/languages/vell.ui_zh_CN.qm"));
  QCoreApplication::installTranslator(&translator);
  ZBaseDialog dialog(nullptr, Qt::FramelessWindowHint | Qt::Dialog, true);
  // The button text is fixed during construction, so it stays Chinese after the removal, while the
  // second dialog below gets the untranslated "close".
  QCoreApplication::removeTranslator(&translator);
  ASSERT_NE(dialog.CloseButton(), nullptr);
  EXPECT_EQ(dialog.CloseButton()->objectName(), "closeButton");
  EXPECT_EQ(dialog.CloseButton()->text(), QString::fromUtf8("关闭"));
  EXPECT_TRUE(dialog.CloseButton()->isFlat());
  int rejected = 0;
  QObject::connect(&dialog, &QDialog::rejected, [&rejected] { ++rejected; });
  dialog.show();
  dialog.CloseButton()->click();
  EXPECT_EQ(rejected, 1);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());

  ZBaseDialog english(nullptr, Qt::FramelessWindowHint | Qt::Dialog, true);
  EXPECT_EQ(english.CloseButton()->text(), "close");
}

TEST_F(DialogDragTest, WithoutAHeaderAndAsAPopupItNeverDrags) {
  ZBaseDialog dialog(nullptr, Qt::FramelessWindowHint | Qt::Dialog, false);
  EXPECT_EQ(dialog.Header(), nullptr);
  EXPECT_EQ(dialog.CloseButton(), nullptr);
  dialog.resize(300, 200);
  dialog.move(50, 50);
  dialog.show();
  // A corner, the strip at the top where a header would be, and the middle.
  for (const QPoint press : {QPoint(5, 5), QPoint(150, 10), QPoint(150, 100)}) {
    EXPECT_FALSE(dialog.HeaderHitTest(dialog.mapToGlobal(press)));
    EXPECT_EQ(DragBy(&dialog, press), QPoint(0, 0)) << press.x() << "," << press.y();
  }

  ZPopDialog popup(nullptr, Qt::FramelessWindowHint | Qt::Tool);
  EXPECT_TRUE(popup.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(popup.focusPolicy(), Qt::NoFocus);
  popup.resize(200, 120);
  popup.move(30, 30);
  popup.show();
  EXPECT_EQ(DragBy(&popup, QPoint(100, 10)), QPoint(0, 0));
}

// The registry is one instance for the process and these tests compare its whole stack, so each
// test must start with it empty and unregister all it added.
TEST(ZReturnManagerTest, AWidgetRegisteredTwiceStandsTwice) {
  ZReturnManager* registry = ZReturnManager::Instance();
  ASSERT_EQ(registry, ZReturnManager::Instance());
  QWidget a, b;
  registry->Register(&a, "hide");
  registry->Register(&b, "OnClose");
  // The second registration adds another entry but replaces the method name, since a widget has
  // one name however often it stands in the stack.
  registry->Register(&a, "close");
  EXPECT_EQ(registry->Stack(), (QList<QWidget*>{&a, &b, &a}));
  EXPECT_EQ(registry->MethodOf(&a), "close");
  registry->Unregister(&a);
  EXPECT_EQ(registry->Stack(), (QList<QWidget*>{&a, &b}));
  EXPECT_EQ(registry->MethodOf(&a), "") << "the name went with the top entry";
  // Only the top entry can be removed, so the clean-up runs from the top down: b, then the
  // remaining a.
  registry->Unregister(&b);
  registry->Unregister(&a);
  EXPECT_TRUE(registry->Stack().isEmpty());
}

TEST(ZReturnManagerTest, UnregisteringOneNotOnTopOrEmptyInputChangesNothing) {
  ZReturnManager* registry = ZReturnManager::Instance();
  QWidget a, b, stranger;
  registry->Register(&a, "hide");
  registry->Register(&b, "OnClose");
  // A null widget or an empty method name is dropped on registration, so neither adds an entry.
  registry->Register(nullptr, "hide");
  registry->Register(&stranger, "");
  // Here a lies under b, so the call is ignored and both its entry and its name "hide" stay.
  registry->Unregister(&a);
  registry->Unregister(&stranger);
  registry->Unregister(nullptr);
  EXPECT_EQ(registry->Stack(), (QList<QWidget*>{&a, &b}));
  EXPECT_EQ(registry->MethodOf(&a), "hide");
  EXPECT_EQ(registry->MethodOf(&b), "OnClose");
  EXPECT_EQ(registry->MethodOf(&stranger), "");
  registry->Unregister(&b);
  registry->Unregister(&a);
  EXPECT_TRUE(registry->Stack().isEmpty());
}

}  // namespace
