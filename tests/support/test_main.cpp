// Test main for plain (non-Qt) test programs: isolates the process, then runs the tests.
#include <gtest/gtest.h>

#include "support/test_isolation.h"

int main(int argc, char** argv) {
  vell_test::IsolateProcess();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  vell_test::FinishIsolation(result != 0);
  return result;
}
