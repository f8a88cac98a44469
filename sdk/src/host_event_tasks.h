// The host callbacks for devices, layouts and accepted capture requests, as tasks of the
// callback thread.
//
//   vell_config config = ...;  // the stored block, read when the model's signal arrives
//   vell::PostDeviceTask(config.device_callback, config.user, devices);
//
// Each Post function takes its own copy of the model's data and posts one task to the
// callback thread (VellUIThread::PostCallback); the task builds the C records there, calls
// the host and frees the records when the host returns. A null callback posts nothing.
// The Post functions may be called on any thread (the observer calls them on the Qt main
// thread); the record helpers are plain functions without state.
#ifndef SDK_SRC_HOST_EVENT_TASKS_H_
#define SDK_SRC_HOST_EVENT_TASKS_H_

#include <QList>

#include <cstddef>
#include <string>
#include <vector>

#include <memory>

#include "vell/vell.h"
#include "view/base/capture_document_manager.h"
#include "view/base/document/document.h"
#include "view/base/item.h"
#include "view/device/device.h"

namespace vell {

// Copies `text` into the `size`-byte `field`: at most size - 1 bytes, and zeros from there to
// the field's end, so the field always ends with a zero.
void CopyTextField(const std::string& text, char* field, size_t size);

// The host's record of `device`: zero-filled, serial in `id`, name in `ip`, device id in
// `mac` (each cut to fit with its terminating zero), x in `col` and y in `row`.
vell_device_record MakeDeviceRecord(const Device& device);

// The device callback with one record per device, in order. False when nothing was posted.
bool PostDeviceTask(vell_device_callback callback, void* user, std::vector<Device> devices);

// The layout callback with the MakeId of each item's id, in the list's order.
bool PostLayoutTask(vell_layout_callback callback, void* user, QList<Item> items);

// The capture-tasks callback with MakeId of the capture id and one record of MakeId(item id)
// and MakeId(task id) per task, in the tasks' order.
bool PostCaptureTasksTask(vell_capture_tasks_callback callback,
                          void* user,
                          std::string capture_id,
                          std::vector<CaptureDocumentManager::CaptureDocumentTask> tasks);

// The document callback with the records of `document` (DocumentRecord), built here and now:
// on success the page images' encoded bytes have moved into the records. Nothing is touched
// or posted without a callback or document; a document the records refuse is logged there.
bool PostDocumentTask(vell_document_callback callback,
                      void* user,
                      const std::shared_ptr<Document>& document);

}  // namespace vell

#endif  // SDK_SRC_HOST_EVENT_TASKS_H_
