/*
 * Carries model data to the host's callbacks by way of tasks on the callback thread. Devices,
 * layouts and capture tasks are captured as model data and become C records inside the task. A
 * document is converted before posting instead, so that a refused one can be reported to the
 * caller. The record arrays are locals of the task or belong to the DocumentRecord, so the host
 * may read them only during its callback. A true result means that the task was posted, not that
 * the host has been called.
 */
#include "host_event_tasks.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "document_record.h"
#include "vell_ui_thread.h"

namespace vell {

void CopyTextField(const std::string& text, char* field, size_t size) {
  // A size of 0 must be turned away first, because size - 1 would wrap to a huge number.
  if (!field || size == 0)
    return;
  // With a size of 8, "classroom" keeps its first 7 bytes and gets one zero, while "desk" keeps 4
  // bytes and gets four zeros.
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), length);
  std::memset(field + length, 0, size - length);
}

vell_device_record MakeDeviceRecord(const Device& device) {
  vell_device_record record;
  // Clears the padding between fields too, so no leftover stack bytes reach the host.
  std::memset(&record, 0, sizeof(record));
  CopyTextField(device.serial, record.id, sizeof(record.id));
  CopyTextField(device.name, record.ip, sizeof(record.ip));
  CopyTextField(device.device_id, record.mac, sizeof(record.mac));
  record.col = device.x;
  record.row = device.y;
  return record;
}

bool PostDeviceTask(vell_device_callback callback, void* user, std::vector<Device> devices) {
  if (!callback)
    return false;
  // std::function needs a copyable task: the copy of the list travels in a shared pointer.
  auto copy = std::make_shared<const std::vector<Device>>(std::move(devices));
  VellUIThread::PostCallback([callback, user, copy] {
    std::vector<vell_device_record> records;
    records.reserve(copy->size());
    for (const Device& device : *copy)
      records.push_back(MakeDeviceRecord(device));
    // An empty list still reaches the host, with a count of 0; the pointer may then be null.
    callback(records.data(), static_cast<unsigned>(records.size()), user);
  });
  return true;
}

bool PostLayoutTask(vell_layout_callback callback, void* user, QList<Item> items) {
  if (!callback)
    return false;
  // A QList shares its contents when copied, so it can sit in the task directly, without the
  // shared pointer used for vectors. The captured list is const inside the lambda, so looping over
  // it does not detach it.
  VellUIThread::PostCallback([callback, user, items = std::move(items)] {
    std::vector<vell_id_t> ids;
    ids.reserve(static_cast<size_t>(items.size()));
    for (const Item& item : items)
      ids.push_back(VellUIThread::MakeId(item.id));
    callback(ids.data(), static_cast<unsigned>(ids.size()), user);
  });
  return true;
}

bool PostCaptureTasksTask(vell_capture_tasks_callback callback,
                          void* user,
                          std::string capture_id,
                          std::vector<CaptureDocumentManager::CaptureDocumentTask> tasks) {
  if (!callback)
    return false;
  auto copy = std::make_shared<const std::vector<CaptureDocumentManager::CaptureDocumentTask>>(
      std::move(tasks));
  VellUIThread::PostCallback([callback, user, capture_id = std::move(capture_id), copy] {
    // Passed to the host by address, so it has to be a local that lives until the callback
    // returns.
    const vell_id_t capture = VellUIThread::MakeId(capture_id);
    std::vector<vell_capture_task_record> records;
    records.reserve(copy->size());
    for (const auto& task : *copy) {
      vell_capture_task_record record;
      record.item_id = VellUIThread::MakeId(task.item_id);
      record.task_id = VellUIThread::MakeId(task.task_id);
      records.push_back(record);
    }
    callback(&capture, records.data(), static_cast<unsigned>(records.size()), user);
  });
  return true;
}

bool PostDocumentTask(vell_document_callback callback,
                      void* user,
                      const std::shared_ptr<Document>& document) {
  if (!callback || !document)
    return false;
  // From a successful Create on, the page images have given up their bytes: posting the same
  // document again would hand over images of size 0.
  std::shared_ptr<DocumentRecord> record = DocumentRecord::Create(*document);
  if (!record)
    return false;
  // The task holds the only reference: the records die when it has run.
  VellUIThread::PostCallback([record, callback, user] { record->Deliver(callback, user); });
  return true;
}

}  // namespace vell
