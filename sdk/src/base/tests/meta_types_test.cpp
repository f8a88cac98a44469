/*
 * Checks that meta types can be found by name once RegisterMetaTypes has run, and that functions
 * added through AddMetaTypeRegistrar run in order and without repeats. The registrars append a
 * number each to one static vector, so its contents are the record of what ran and when.
 */
#include "base/meta_types.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMetaType>

#include <vector>

namespace vell {
namespace {

std::vector<int>& RunOrder() {
  static std::vector<int> order;
  return order;
}

void FirstRegistrar() {
  RunOrder().push_back(1);
}
void ThirdRegistrar() {
  RunOrder().push_back(3);
}
// Adds a further registrar while it runs.
void SecondRegistrar() {
  RunOrder().push_back(2);
  // Added while the registration is already running, so a 3 after the 2 shows the same run still
  // picks it up.
  AddMetaTypeRegistrar(&ThirdRegistrar);
}
void LateRegistrar() {
  RunOrder().push_back(4);
}

TEST(MetaTypesTest, RegistersTheClientsAndTheFacadesTypesUnderTheirSignalNames) {
  RegisterMetaTypes();
  RegisterMetaTypes();
  for (const char* name :
       {"pilot::Error", "pilot::DeviceMode", "pilot::ECommandKey", "pilot::Device",
        "pilot::DeviceState", "std::vector<pilot::Device>", "pilot::CaptureStatusData",
        "std::vector<pilot::CaptureStatusData>", "std::vector<pilot::SDocumentInfo>",
        "std::vector<pilot::CaptureDocumentTask>", "pilot::LayoutParam", "pilot::Layout",
        "pilot::ServerInfo", "std::shared_ptr<vell_app::DocumentData>", "vell_app::Documents",
        "Documents"}) {
    EXPECT_TRUE(QMetaType::fromName(QByteArray(name)).isValid()) << name;
  }
  // Both spellings must lead to one type, not to two separate registrations.
  EXPECT_EQ(QMetaType::fromName("Documents"), QMetaType::fromName("vell_app::Documents"));
}

TEST(MetaTypesTest, EachRegistrarRunsOnceWhetherAddedBeforeOrAfter) {
  RunOrder().clear();
  AddMetaTypeRegistrar(&FirstRegistrar);
  AddMetaTypeRegistrar(&SecondRegistrar);
  // The repeated and the null registrar must leave no trace: the order stays 1, 2, 3.
  AddMetaTypeRegistrar(&FirstRegistrar);
  AddMetaTypeRegistrar(nullptr);
  // Needs a process in which RegisterMetaTypes has not yet been called, because a registrar added
  // after that runs at once.
  EXPECT_TRUE(RunOrder().empty()) << "nothing runs before the first registration";

  RegisterMetaTypes();
  EXPECT_EQ(RunOrder(), (std::vector<int>{1, 2, 3}));
  RegisterMetaTypes();
  EXPECT_EQ(RunOrder(), (std::vector<int>{1, 2, 3}));

  // Added later: runs at once, and only once.
  AddMetaTypeRegistrar(&LateRegistrar);
  EXPECT_EQ(RunOrder(), (std::vector<int>{1, 2, 3, 4}));
  AddMetaTypeRegistrar(&LateRegistrar);
  RegisterMetaTypes();
  EXPECT_EQ(RunOrder(), (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace vell
