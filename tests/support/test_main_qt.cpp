// Test main for Qt test programs: isolates the process and creates a QApplication on the
// offscreen platform (unless the environment already chose one, e.g. xcb under Xvfb).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "support/test_isolation.h"

int main(int argc, char** argv) {
  vell_test::IsolateProcess();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  vell_test::FinishIsolation(result != 0);
  return result;
}
