// The test host's window scenarios on a real X display (run under Xvfb; skipped without one):
// each way a host hands over its window, the library's window lies inside the host's window at
// the geometry asked for and shows the classroom's tiles. The host's screenshots are kept in
// the artifact folder ($VELL_SCREENSHOT_DIR, else the test's own folder) and checked by
// sampling rectangles computed from the geometry.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process_util.h"
#include "support/test_isolation.h"

namespace {

const QRect kGeometry(40, 30, 800, 600);
const QColor kHostColor(0xff, 0x00, 0xff);

struct WindowCase {
  const char* name;
  int mode;
  const char* window;
};

// The folder the shots go to, made when missing.
std::string ScreenshotDir() {
  const char* dir = std::getenv("VELL_SCREENSHOT_DIR");
  const std::string folder = dir && *dir ? dir : vell_test::IsolationRoot();
  std::filesystem::create_directories(folder);
  return folder;
}

bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
             std::abs(a.blue() - b.blue()) <
         30;
}

class HostWindowTest : public ::testing::TestWithParam<WindowCase> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X display";
    // The host's own application (mode 1) and the library's own (modes 0, 3) on the display.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // A small classroom: twelve desks, three rows of four.
    const std::string scenario = vell_test::IsolationRoot() + "/host-window-scenario.json";
    std::ofstream(scenario) << R"({"seats": 12, "grid": {"rows": 3, "columns": 4}})";
    setenv("PENDRAKEL_VELL_SIM_SCENARIO", scenario.c_str(), 1);
  }
};

TEST_P(HostWindowTest, WindowLiesInsideTheHostAndShowsTiles) {
  const WindowCase& c = GetParam();
  const std::string stem = vell_test::IsolationRoot() + "/host-window-" + c.name;
  const std::string shot =
      ScreenshotDir() + "/host-window-" + c.name + (c.mode == 1 ? ".png" : ".ppm");
  const vell_test::ChildRun child = vell_test::RunChild(
      {vell_test::BinDir() + "/vell-test-host", "--mode=" + std::to_string(c.mode),
       "--result=" + stem + ".json", std::string("--window=") + c.window,
       "--geometry=40,30,800,600", "--screenshot=" + shot, "--screenshot-after=2", "--timeout=60"});
  ASSERT_EQ(child.exit_code, 0) << child.output;
  std::ifstream result_file(stem + ".json");
  const std::string text((std::istreambuf_iterator<char>(result_file)),
                         std::istreambuf_iterator<char>());
  const QJsonObject notes =
      QJsonDocument::fromJson(QByteArray::fromStdString(text)).object()["notes"].toObject();
  EXPECT_EQ(notes["create_window"].toInt(-1), 0);
  EXPECT_EQ(notes["has_window_handle"].toInt(-1), 1);
  EXPECT_EQ(notes["screenshot"].toInt(-1), 0);
  EXPECT_EQ(notes["uninit"].toInt(-1), 0);

  const QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull()) << shot;
  ASSERT_GE(image.width(), kGeometry.right() + 20);
  ASSERT_GE(image.height(), kGeometry.bottom() + 20);
  // Outside the rectangle: the host's own colour, on every side.
  const std::vector<QPoint> outside = {{kGeometry.left() - 10, kGeometry.center().y()},
                                       {kGeometry.right() + 10, kGeometry.center().y()},
                                       {kGeometry.center().x(), kGeometry.top() - 10},
                                       {kGeometry.center().x(), kGeometry.bottom() + 10}};
  for (const QPoint& point : outside)
    EXPECT_TRUE(Near(image.pixelColor(point), kHostColor))
        << c.name << " at " << point.x() << "," << point.y();
  // Inside, next to each edge: the library's window, not the host.
  const std::vector<QPoint> inside = {{kGeometry.left() + 2, kGeometry.center().y()},
                                      {kGeometry.right() - 2, kGeometry.center().y()},
                                      {kGeometry.center().x(), kGeometry.top() + 2},
                                      {kGeometry.center().x(), kGeometry.bottom() - 2}};
  for (const QPoint& point : inside)
    EXPECT_FALSE(Near(image.pixelColor(point), kHostColor))
        << c.name << " at " << point.x() << "," << point.y();
  // The tiles: a good share of the window differs from its background colour.
  const QColor background = image.pixelColor(kGeometry.left() + 2, kGeometry.top() + 2);
  int differing = 0;
  int sampled = 0;
  for (int y = kGeometry.top(); y < kGeometry.bottom(); y += 3) {
    for (int x = kGeometry.left(); x < kGeometry.right(); x += 3) {
      ++sampled;
      if (!Near(image.pixelColor(x, y), background))
        ++differing;
    }
  }
  EXPECT_GT(differing, sampled / 100) << c.name << ": " << differing << " of " << sampled;
}

INSTANTIATE_TEST_SUITE_P(Ways,
                         HostWindowTest,
                         ::testing::Values(WindowCase{"mode1_widget", 1, "widget"},
                                           WindowCase{"mode1_widget_handle", 1, "widget-handle"},
                                           WindowCase{"mode1_handle", 1, "handle"},
                                           WindowCase{"mode0_x11", 0, "x11"},
                                           WindowCase{"mode3_x11", 3, "x11"}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
