// Registration of the value types that cross queued signal connections, so that a signal
// carrying one of them reaches a receiver on another thread instead of being dropped with
// "Cannot queue arguments".
//
//   vell::RegisterMetaTypes();            // any number of times, from any thread
//
//   // A part above the core adds its own types without the core naming them:
//   void RegisterModelMetaTypes() { qRegisterMetaType<vell::CaptureType>("CaptureType"); }
//   vell::AddMetaTypeRegistrar(&RegisterModelMetaTypes);
//
// RegisterMetaTypes registers the device service client's records and the app-base facade's
// types once (under every name their signals use), then runs every registrar added so far
// that has not run yet. A registrar added after the first RegisterMetaTypes runs at once.
// Each registrar runs once, however often it is added. Thread-safe.
#ifndef SDK_SRC_BASE_META_TYPES_H_
#define SDK_SRC_BASE_META_TYPES_H_

namespace vell {

using MetaTypeRegistrar = void (*)();

void RegisterMetaTypes();

void AddMetaTypeRegistrar(MetaTypeRegistrar registrar);

}  // namespace vell

#endif  // SDK_SRC_BASE_META_TYPES_H_
