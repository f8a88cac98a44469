// The library's observer list: the device service client's thread-safe list of non-owning
// observer pointers (registration order, each observer once, notified under the list's mutex),
// reached under the library's namespace.
#ifndef SDK_SRC_BASE_OBSERVERS_H_
#define SDK_SRC_BASE_OBSERVERS_H_

#include "observer_list.h"

namespace vell {

template <typename Observer>
using ObserverList = pilot::ObserverList<Observer>;

}  // namespace vell

#endif  // SDK_SRC_BASE_OBSERVERS_H_
