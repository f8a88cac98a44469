// vell::View: sheet backgrounds show; the Geometry property fixes the size.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>

#include "view/base/view.h"

namespace vell {
namespace {

TEST(ViewTest, SheetBackgroundShowsInTheGrab) {
  // A plain QWidget subclass does not paint a sheet's background unless it draws it or sets the
  // attribute for it.
  QWidget window;
  window.setStyleSheet(
      "QWidget#panel { background-color: rgb(255, 0, 0); border: 4px solid rgb(0, 0, 255); }");
  auto* panel = new View(&window);
  panel->setObjectName("panel");
  panel->setGeometry(10, 10, 60, 40);
  const QImage image = window.grab().toImage();
  // The panel covers x 10 to 69, and its left border x 10 to 13. So x 40 is background, x 11 is
  // border and (5, 5) lies outside.
  EXPECT_EQ(image.pixelColor(40, 30), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(11, 30), QColor(0, 0, 255));
  EXPECT_NE(image.pixelColor(5, 5), QColor(255, 0, 0));
}

TEST(ViewTest, WritingGeometryFixesTheSize) {
  View view;
  // setProperty() returns true only for a declared property; a dynamic one would give false.
  EXPECT_TRUE(view.setProperty("Geometry", QRect(5, 6, 70, 40)));
  EXPECT_EQ(view.geometry(), QRect(5, 6, 70, 40));
  EXPECT_EQ(view.property("Geometry").toRect(), QRect(5, 6, 70, 40));
  EXPECT_EQ(view.minimumSize(), QSize(70, 40));
  EXPECT_EQ(view.maximumSize(), QSize(70, 40));

  // In a layout that would stretch it, it keeps the written size.
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* fixed = new View(&window);
  layout->addWidget(fixed);
  layout->addWidget(new QLabel("x", &window));
  fixed->setProperty("Geometry", QRect(0, 0, 30, 20));
  window.resize(400, 300);
  // The window is never shown, so the layout has to be run by hand.
  layout->activate();
  EXPECT_EQ(fixed->size(), QSize(30, 20));
}

}  // namespace
}  // namespace vell
