// The library's observer list: the device service client's thread-safe list of non-owning
// observer pointers, under the library's namespace.
//
//   class DocumentStorage : public vell::ObserverList<DocumentStorage::Observer> { ... };
//
// Observers are kept in registration order and added once; RemoveObserver removes the first
// occurrence; Notify calls every observer with the list's mutex held. Any thread may call.
#ifndef SDK_SRC_BASE_OBSERVER_LIST_H_
#define SDK_SRC_BASE_OBSERVER_LIST_H_

#include "pilot_client/src/observer_list.h"

namespace vell {

template <typename Observer>
using ObserverList = pilot::ObserverList<Observer>;

}  // namespace vell

#endif  // SDK_SRC_BASE_OBSERVER_LIST_H_
