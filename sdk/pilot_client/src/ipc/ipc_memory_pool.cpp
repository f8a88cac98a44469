/*
 * Cuts one heap allocation into blocks, each with an in-use flag, and serves requests by a linear
 * scan.
 */
#include "ipc/ipc_memory_pool.h"

#include <new>

namespace pilot {

std::unique_ptr<IpcMemoryPool> IpcMemoryPool::Create(size_t total, size_t block_size) {
  if (total == 0 || block_size == 0)
    return nullptr;
  auto* memory = new (std::nothrow) uint8_t[total];
  if (!memory)
    return nullptr;
  return std::unique_ptr<IpcMemoryPool>(new IpcMemoryPool(memory, total, block_size));
}

IpcMemoryPool::IpcMemoryPool(uint8_t* memory, size_t total, size_t block_size)
    : memory_(memory), block_size_(block_size) {
  for (size_t offset = 0; offset < total; offset += block_size) {
    // A total of 10 with blocks of 4 gives sizes 4, 4 and 2.
    const size_t size = total - offset < block_size ? total - offset : block_size;
    blocks_.push_back(Block{memory_ + offset, size, false});
  }
}

IpcMemoryPool::~IpcMemoryPool() {
  delete[] memory_;
}

uint8_t* IpcMemoryPool::Allocate(size_t n) {
  if (n > block_size_)
    return nullptr;
  for (Block& block : blocks_) {
    if (block.in_use)
      continue;
    // Only the last block can be shorter than block_size_, so no later one could fit.
    if (block.size < n)
      return nullptr;
    block.in_use = true;
    return block.start;
  }
  return nullptr;
}

int IpcMemoryPool::Release(const void* p) {
  for (Block& block : blocks_) {
    // Only a block's exact start matches; a pointer into its middle changes nothing and yields 1.
    if (block.start == p) {
      block.in_use = false;
      return 0;
    }
  }
  return 1;
}

size_t IpcMemoryPool::free_block_count() const {
  size_t count = 0;
  for (const Block& block : blocks_)
    count += block.in_use ? 0 : 1;
  return count;
}

}  // namespace pilot
