/*
 * Maps a kind number to the matching poll thread class and passes the other arguments through
 * unchanged. The result is not started or registered here; the caller does both.
 */
#include "thread/ZThreadFactory.h"

#include <utility>

#include "thread/ZGetCommandThread.h"
#include "thread/ZGetDocThreads.h"
#include "thread/ZGetLayoutThread.h"
#include "thread/ZQueryStateThread.h"
#include "thread/ZThreadBase.h"

namespace pilot {

ZThreadFactory* ZThreadFactory::Instance() {
  // Built on the first call; the language makes concurrent first calls wait for that one
  // construction.
  static ZThreadFactory factory;
  return &factory;
}

std::shared_ptr<ZThreadBase> ZThreadFactory::Create(int32_t kind,
                                                    const std::string& name,
                                                    std::shared_ptr<ZClient> client,
                                                    int32_t mode,
                                                    int32_t interval) {
  // Only one branch runs, so moving `client` in each of them is fine. An unknown kind returns
  // empty and creates no thread.
  switch (kind) {
    case kThreadKindDocuments:
      return std::make_shared<ZGetDocThreads>(name, std::move(client), mode, interval);
    case kThreadKindCaptureState:
      return std::make_shared<ZQueryStateThread>(name, std::move(client), mode, interval);
    case kThreadKindCommand:
      return std::make_shared<ZGetCommandThread>(name, std::move(client), mode, interval);
    case kThreadKindLayout:
      return std::make_shared<ZGetLayoutThread>(name, std::move(client), mode, interval);
    default:
      return nullptr;
  }
}

}  // namespace pilot
