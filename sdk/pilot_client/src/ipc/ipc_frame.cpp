/*
 * Passes a pool block from one frame record to another and returns it through the stored callback.
 */
#include "ipc/ipc_frame.h"

namespace pilot {

IpcFrame::~IpcFrame() {
  Release();
}

IpcFrame::IpcFrame(IpcFrame&& other) noexcept {
  *this = static_cast<IpcFrame&&>(other);
}

IpcFrame& IpcFrame::operator=(IpcFrame&& other) noexcept {
  if (this != &other) {
    Release();
    width = other.width;
    height = other.height;
    size = other.size;
    timestamp = other.timestamp;
    data = other.data;
    release = other.release;
    block = other.block;
    // Without this the source's destructor would release the same block a second time.
    other.data = nullptr;
    other.block = nullptr;
  }
  return *this;
}

void IpcFrame::Release() {
  if (data && release)
    release(data, block);
  data = nullptr;
  block = nullptr;
}

}  // namespace pilot
