// BufferManager: the owner of every array built for one document handed to the host.
//
//   auto buffers = std::make_shared<vell::BufferManager>();
//   auto* points = new int32_t[8]();
//   buffers->Add(points, [](void* p) { delete[] static_cast<int32_t*>(p); });
//   ... hand the records to the host ...
//   buffers->FreeAll();  // or let the manager go: its destructor frees what is left
//
// An ordered map from a buffer's address to the function that frees it. The first
// registration of an address wins; a later one for the same address is dropped (its free
// function is not called). Null addresses and empty functions are ignored.
//
// Not thread-safe: one thread at a time (the records of a document are built on the Qt main
// thread and freed on the callback thread after the post hands them over).
#ifndef SDK_SRC_BUFFER_MANAGER_H_
#define SDK_SRC_BUFFER_MANAGER_H_

#include <cstddef>
#include <functional>
#include <map>

namespace vell {

class BufferManager {
 public:
  using FreeFunction = std::function<void(void*)>;

  BufferManager() = default;
  ~BufferManager();
  BufferManager(const BufferManager&) = delete;
  BufferManager& operator=(const BufferManager&) = delete;

  // Registers `address` with the function that frees it; false when it was dropped (null,
  // empty function, or the address is registered already).
  bool Add(void* address, FreeFunction free_function);
  // Calls every free function with its address, in address order, then empties the map.
  void FreeAll();

  size_t size() const { return buffers_.size(); }

 private:
  std::map<void*, FreeFunction> buffers_;
};

}  // namespace vell

#endif  // SDK_SRC_BUFFER_MANAGER_H_
