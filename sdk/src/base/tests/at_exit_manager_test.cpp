#include "base/at_exit_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/lazy_instance.h"
#include "support/log_capture.h"

namespace vell {
namespace {

std::vector<int>& DestructionOrder() {
  static std::vector<int> values;
  return values;
}

template <int N>
struct Probe {
  static Probe* Instance() {
    return LazyInstance<Probe>::Get([] { return new Probe(); });
  }
  static Probe* InstanceIfExists() { return LazyInstance<Probe>::GetIfExists(); }
  ~Probe() { DestructionOrder().push_back(N); }
};

TEST(AtExitManagerTest, SingletonsDieNewestFirst) {
  DestructionOrder().clear();
  {
    AtExitManager manager;
    Probe<1>::Instance();
    Probe<2>::Instance();
    Probe<3>::Instance();
    EXPECT_EQ(Probe<2>::Instance(), Probe<2>::InstanceIfExists());
  }
  EXPECT_EQ(DestructionOrder(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Probe<1>::InstanceIfExists(), nullptr);
}

TEST(AtExitManagerTest, RegistrationWithoutManagerIsDropped) {
  vell_test::ScopedLogCapture capture;
  bool ran = false;
  AtExitManager::RegisterCallback([&] { ran = true; });
  EXPECT_EQ(capture.Count("Tried to RegisterCallback without an AtExitManager"), 1u);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vell
