// ZThreadFactory makes a poll thread by kind: 1 documents, 2 capture status, 3 function
// keys, 4 layout. The connect step creates the four through it, adds them to the registry and
// starts them.
//
//   auto thread = pilot::ZThreadFactory::Instance()->Create(
//       pilot::kThreadKindLayout, control_id, command_connection, pilot::kThreadModeFree, 100);
//   if (!thread) ...;  // an unknown kind
//
// Stateless and process-wide; any thread may call it. The caller owns what it returns.
#ifndef SDK_PILOT_CLIENT_SRC_THREAD_ZTHREADFACTORY_H_
#define SDK_PILOT_CLIENT_SRC_THREAD_ZTHREADFACTORY_H_

#include <cstdint>
#include <memory>
#include <string>

namespace pilot {

class ZClient;
class ZThreadBase;

class ZThreadFactory {
 public:
  static ZThreadFactory* Instance();

  ZThreadFactory(const ZThreadFactory&) = delete;
  ZThreadFactory& operator=(const ZThreadFactory&) = delete;

  // A new, unstarted poll thread of `kind`; empty for a kind other than 1 to 4.
  std::shared_ptr<ZThreadBase> Create(int32_t kind,
                                      const std::string& name,
                                      std::shared_ptr<ZClient> client,
                                      int32_t mode,
                                      int32_t interval);

 private:
  ZThreadFactory() = default;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_THREAD_ZTHREADFACTORY_H_
