// Task ids made and filed by the capture task-id manager, and their removal on documents.
#include "view/base/capture_task_id_manager.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QTime>

#include <cstdlib>
#include <string>
#include <vector>

#include "application.h"
#include "base/at_exit_manager.h"
#include "view/base/document/document.h"
#include "view/base/document/document_data_center.h"
#include "view/base/ui_model.h"

namespace vell {
namespace {

// Sets or clears the debug variable for one scope. The destructor unsets it in both cases, so code
// after the scope runs with the switch off.
class ScopedDebugSwitch {
 public:
  explicit ScopedDebugSwitch(bool on) {
    if (on)
      setenv(Application::kShowDocumentDebugVariable, "1", 1);
    else
      unsetenv(Application::kShowDocumentDebugVariable);
  }
  ~ScopedDebugSwitch() { unsetenv(Application::kShowDocumentDebugVariable); }
};

// Only the task id varies between these documents, so it alone decides which pending id a document
// removes.
std::shared_ptr<Document> DocumentFor(const std::string& task_id) {
  return Document::Create("desk-01", task_id, "capture", {});
}

TEST(CaptureTaskIDManagerTest, MakesPlainIdsWithTheSwitchOffAndDebugIdsWithItOn) {
  AtExitManager exit_manager;
  CaptureTaskIDManager* ids = CaptureTaskIDManager::Instance();
  EXPECT_TRUE(ids->Initialize());
  UIModel::Instance()->OnSheetIndexChanged(2, 2);
  {
    ScopedDebugSwitch off(false);
    const std::string id = ids->CreateTaskID();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(id)).hasMatch())
        << id;
    // Two calls in a row must not give the same id.
    EXPECT_NE(ids->CreateTaskID(), id);
  }
  {
    // The switch is read at every call.
    ScopedDebugSwitch on(true);
    const QTime before = QTime::currentTime();
    const QString id = QString::fromStdString(ids->CreateTaskID());
    // The sheet index was set to 2, and the debug suffix reads "3-2": the first number is one
    // above the value passed in and the second equals it. The time of day follows and is captured
    // for the check below.
    const QRegularExpressionMatch match =
        QRegularExpression("^[0-9a-f]{32}#3-2 (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)$").match(id);
    ASSERT_TRUE(match.hasMatch()) << id.toStdString();
    const QTime stamp = QTime::fromString(match.captured(1), "hh:mm:ss.zzz");
    ASSERT_TRUE(stamp.isValid());
    const int ms = std::abs(before.msecsTo(stamp));
    // The second condition covers a run across midnight. With before at 23:59:59.900 and the stamp
    // at 00:00:00.050, the difference is 86399850 ms, which is above 86399000 and passes, although
    // only 150 ms went by.
    EXPECT_TRUE(ms < 1000 || ms > 86400000 - 1000) << id.toStdString();
  }
  ids->Uninitialize();
}

TEST(CaptureTaskIDManagerTest, FilesIdsUnderTheCurrentTestIdAndKeepsEveryOne) {
  AtExitManager exit_manager;
  CaptureTaskIDManager* ids = CaptureTaskIDManager::Instance();
  UIModel::Instance()->OnSheetIndexChanged(4, 4);
  const std::string host_id = "host task id with any text 0123";
  EXPECT_TRUE(ids->RegisterTaskID(host_id));
  // Registering an id again under the same test is accepted and files a second entry, so the list
  // below holds host_id twice.
  EXPECT_TRUE(ids->RegisterTaskID(host_id));
  // CreateTaskID() files the new id itself under the current test, so it appears in the list
  // without a RegisterTaskID() call.
  const std::string made = ids->CreateTaskID();
  UIModel::Instance()->OnSheetIndexChanged(5, 5);
  EXPECT_TRUE(ids->RegisterTaskID(host_id));

  EXPECT_EQ(ids->GetTestUid(host_id), 4u);  // the lowest test uid it was filed under
  EXPECT_EQ(ids->GetTestUid(made), 4u);
  // An id that was never filed gives test uid 0.
  EXPECT_EQ(ids->GetTestUid("never filed"), 0u);
  EXPECT_EQ(ids->GetTaskIDs(4), (std::vector<std::string>{host_id, host_id, made}));
  EXPECT_EQ(ids->GetTaskIDs(5), (std::vector<std::string>{host_id}));
  // Nothing arrived: every id is still pending (as for a request the service refused).
  EXPECT_EQ(ids->GetPendingTaskIDs(4), ids->GetTaskIDs(4));
}

TEST(CaptureTaskIDManagerTest, ADocumentRemovesItsFirstPendingOccurrenceOnce) {
  AtExitManager exit_manager;
  CaptureTaskIDManager* ids = CaptureTaskIDManager::Instance();
  std::vector<std::string> removed;
  QObject::connect(ids, &CaptureTaskIDManager::CaptureDocumentRemoved,
                   [&](std::string task_id) { removed.push_back(task_id); });
  UIModel::Instance()->OnSheetIndexChanged(5, 5);
  // The order a, b, a shows which occurrence goes: removing the first "a" leaves b, a, whereas
  // removing the last would leave a, b.
  ids->RegisterTaskID("a");
  ids->RegisterTaskID("b");
  ids->RegisterTaskID("a");
  DocumentDataCenter* intake = DocumentDataCenter::Instance();

  // Emitting the data center's signal plays the arrival of a document. The checks follow directly,
  // so the manager has to handle it within the emit.
  emit intake->ReceivedDocument(DocumentFor("a"));
  EXPECT_EQ(removed, (std::vector<std::string>{"a"}));
  EXPECT_EQ(ids->GetPendingTaskIDs(5), (std::vector<std::string>{"b", "a"}));
  emit intake->ReceivedDocument(DocumentFor("a"));
  emit intake->ReceivedDocument(DocumentFor("a"));  // nothing left of "a"
  emit intake->ReceivedDocument(DocumentFor("unknown"));
  emit intake->ReceivedDocument(nullptr);
  // Five emissions give only two removals: the third "a" finds no pending entry, and the unknown
  // id and the null document are ignored without a signal.
  EXPECT_EQ(removed, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(ids->GetPendingTaskIDs(5), (std::vector<std::string>{"b"}));
  // The all-ids list keeps them.
  EXPECT_EQ(ids->GetTaskIDs(5), (std::vector<std::string>{"a", "b", "a"}));
}

}  // namespace
}  // namespace vell
