// A fixed-block memory pool: one allocation cut into blocks of equal size in address order
// (the last block holds what remains when the total is not a multiple of the block size).
// The video frame channel receives frames into its blocks, so no allocation happens per
// frame.
//
//   std::unique_ptr<pilot::IpcMemoryPool> pool = pilot::IpcMemoryPool::Create(64 << 20, 16 << 20);
//   uint8_t* block = pool->Allocate(n);   // lowest free block, or null
//   pool->Release(block);
//
// Not thread-safe: the owner serialises Allocate and Release with one lock of its own.
#ifndef SDK_PILOT_CLIENT_SRC_IPC_IPC_MEMORY_POOL_H_
#define SDK_PILOT_CLIENT_SRC_IPC_IPC_MEMORY_POOL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pilot {

class IpcMemoryPool {
 public:
  // Null when a size is 0 or the memory cannot be had.
  static std::unique_ptr<IpcMemoryPool> Create(size_t total, size_t block_size);

  ~IpcMemoryPool();
  IpcMemoryPool(const IpcMemoryPool&) = delete;
  IpcMemoryPool& operator=(const IpcMemoryPool&) = delete;

  // Marks the first free block in address order as used and returns its start; null when
  // `n` exceeds the block size, no block is free, or the first free block is too small.
  uint8_t* Allocate(size_t n);

  // 0 when a block starting at `p` was marked free, 1 when no block starts there.
  int Release(const void* p);

  size_t block_size() const { return block_size_; }
  size_t block_count() const { return blocks_.size(); }
  size_t free_block_count() const;

 private:
  struct Block {
    uint8_t* start;
    size_t size;
    bool in_use;
  };

  IpcMemoryPool(uint8_t* memory, size_t total, size_t block_size);

  uint8_t* const memory_;
  const size_t block_size_;
  std::vector<Block> blocks_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_IPC_IPC_MEMORY_POOL_H_
