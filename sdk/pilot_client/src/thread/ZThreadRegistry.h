// ZThreadRegistry, the process-wide list of the running poll threads: the connect step adds
// the four it creates, the service operations find one by kind and lookup name, and the
// disconnect step stops and drops them all.
//
//   pilot::ZThreadRegistry::Instance()->Add(thread);
//   thread->Start();
//   auto layout = pilot::ZThreadRegistry::Instance()->FindLayoutThread(control_id);
//   pilot::ZThreadRegistry::Instance()->StopAll();
//
// Created on first use, never destroyed. Any thread may call anything: one mutex
// guards the list, and StopAll takes the list out under it but stops and joins the threads
// outside it, so lookups never wait for a join. A thread found before StopAll stays alive
// through the caller's reference. Never call StopAll from a poll thread's worker.
#ifndef SDK_PILOT_CLIENT_SRC_THREAD_ZTHREADREGISTRY_H_
#define SDK_PILOT_CLIENT_SRC_THREAD_ZTHREADREGISTRY_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pilot {

class ZGetLayoutThread;
class ZThreadBase;

class ZThreadRegistry {
 public:
  static ZThreadRegistry* Instance();

  ZThreadRegistry(const ZThreadRegistry&) = delete;
  ZThreadRegistry& operator=(const ZThreadRegistry&) = delete;

  // Appends `thread`; false, adding nothing, when it is null or already listed.
  bool Add(std::shared_ptr<ZThreadBase> thread);
  // The first listed thread with both `kind` and `name`, else empty.
  std::shared_ptr<ZThreadBase> Find(int32_t kind, const std::string& name);
  // The first listed layout thread (kind 4) named `name`, else empty.
  std::shared_ptr<ZGetLayoutThread> FindLayoutThread(const std::string& name);
  // Stops every listed thread in list order and empties the list; true.
  bool StopAll();

 private:
  ZThreadRegistry() = default;

  std::mutex mutex_;
  std::vector<std::shared_ptr<ZThreadBase>> threads_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_THREAD_ZTHREADREGISTRY_H_
