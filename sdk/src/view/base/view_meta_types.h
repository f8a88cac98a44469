// Registers the views' value and widget types with Qt's meta-type system, for queued
// connections and lookups by name.
//
//   vell::RegisterViewMetaTypes();  // idempotent; constructors of views whose signals cross
//                                   // threads call it
//
// The model's and the core's types are vell::RegisterMetaTypes()'s. Any thread may call it.
#ifndef SDK_SRC_VIEW_BASE_VIEW_META_TYPES_H_
#define SDK_SRC_VIEW_BASE_VIEW_META_TYPES_H_

namespace vell {

void RegisterViewMetaTypes();

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_VIEW_META_TYPES_H_
