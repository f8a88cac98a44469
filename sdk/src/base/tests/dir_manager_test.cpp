#include "base/dir_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <thread>

#include "base/at_exit_manager.h"
#include "support/log_capture.h"

namespace vell {
namespace {

TEST(DirManagerTest, InitialisesWithoutMakingAnything) {
  AtExitManager exit_manager;
  vell_test::ScopedLogCapture capture;
  DirManager* manager = DirManager::Instance();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(DirManager::Instance(), manager);
  EXPECT_EQ(manager->thread(), QCoreApplication::instance()->thread());
  QSignalSpy changed(manager, &DirManager::ImageSavePathChanged);
  EXPECT_TRUE(manager->Initialize());
  EXPECT_TRUE(manager->Initialize());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(DirManagerTest, MadeOnAWorkerItIsCheckedAndMovedToTheApplicationThread) {
  AtExitManager exit_manager;
  vell_test::ScopedLogCapture capture;
  DirManager* manager = nullptr;
  std::thread worker([&manager] { manager = DirManager::Instance(); });
  worker.join();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->thread(), QCoreApplication::instance()->thread());
  const auto lines = capture.Matching("Check failed: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].severity, LOG_FATAL);
}

}  // namespace
}  // namespace vell
