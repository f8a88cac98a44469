#include "buffer_manager.h"

#include <utility>

namespace vell {

BufferManager::~BufferManager() {
  FreeAll();
}

bool BufferManager::Add(void* address, FreeFunction free_function) {
  if (!address || !free_function)
    return false;
  return buffers_.emplace(address, std::move(free_function)).second;
}

void BufferManager::FreeAll() {
  // Taken out first, so a free function that registers or frees again finds an empty map.
  std::map<void*, FreeFunction> buffers;
  buffers.swap(buffers_);
  for (auto& entry : buffers)
    entry.second(entry.first);
}

}  // namespace vell
