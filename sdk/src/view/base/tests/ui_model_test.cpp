/*
 * Checks two process-wide objects: a model that keeps the last sheet index and test id reported to
 * it, along with an exam-paper flag, and a generator of capture ids that remembers its latest one.
 * The index and id arrive in one call and are read back separately. Each test declares an
 * AtExitManager before asking for an instance.
 */
#include "view/base/ui_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "base/at_exit_manager.h"
#include "support/log_capture.h"
#include "view/base/capture_id_generator.h"

namespace vell {
namespace {

TEST(UIModelTest, MirrorsTheLastSheetChange) {
  AtExitManager exit_manager;
  UIModel* model = UIModel::Instance();
  EXPECT_TRUE(model->Initialize());
  EXPECT_EQ(model->GetSheetIndex(), 0);
  EXPECT_EQ(model->GetTestId(), 0u);

  model->OnSheetIndexChanged(2, 7);
  EXPECT_EQ(model->GetSheetIndex(), 2);
  EXPECT_EQ(model->GetTestId(), 7u);

  // A negative index and the largest 32-bit id both come back unchanged.
  model->OnSheetIndexChanged(-1, 0xFFFFFFFFu);
  EXPECT_EQ(model->GetSheetIndex(), -1);
  EXPECT_EQ(model->GetTestId(), 0xFFFFFFFFu);
  model->Uninitialize();
  // Uninitialize does not replace the instance.
  EXPECT_EQ(UIModel::Instance(), model);
}

TEST(UIModelTest, ExamPaperFlagIsOffUntilSet) {
  AtExitManager exit_manager;
  UIModel* model = UIModel::Instance();
  EXPECT_FALSE(model->IsExamPaperStandalone());
  model->SetExamPaperStandalone(true);
  EXPECT_TRUE(model->IsExamPaperStandalone());
}

TEST(UIModelTest, FirstAskedForOnAWorkerStillLivesOnTheApplicationThread) {
  AtExitManager exit_manager;
  vell_test::ScopedLogCapture capture;
  UIModel* model = nullptr;
  std::thread worker([&] { model = UIModel::Instance(); });
  worker.join();
  ASSERT_NE(model, nullptr);
  // The worker has already ended, so an object still tied to it could not receive queued calls.
  EXPECT_EQ(model->thread(), QCoreApplication::instance()->thread());
  auto fatal = capture.Matching("Check failed");
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_EQ(fatal[0].severity, LOG_FATAL);
}

TEST(CaptureIDGeneratorTest, GivesFreshLowerHexIdsAndKeepsTheLast) {
  AtExitManager exit_manager;
  CaptureIDGenerator* generator = CaptureIDGenerator::Instance();
  EXPECT_TRUE(generator->last_id().empty());

  const std::string first = generator->Generate();
  const std::string second = generator->Generate();
  // Exactly 32 digits, with no capitals, dashes or braces.
  const std::regex lower_hex("^[0-9a-f]{32}$");
  EXPECT_TRUE(std::regex_match(first, lower_hex)) << first;
  EXPECT_TRUE(std::regex_match(second, lower_hex)) << second;
  EXPECT_NE(first, second);
  EXPECT_EQ(generator->last_id(), second);
}

}  // namespace
}  // namespace vell
