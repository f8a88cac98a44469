// Registers the classroom model's value types that cross queued connections with Qt's
// meta-type system, under every name their signals use. Idempotent; any thread may call.
// Every model manager whose signals carry such a type calls it in its constructor.
#ifndef SDK_SRC_VIEW_BASE_MODEL_META_TYPES_H_
#define SDK_SRC_VIEW_BASE_MODEL_META_TYPES_H_

namespace vell {

void RegisterModelMetaTypes();

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_MODEL_META_TYPES_H_
