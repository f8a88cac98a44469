// vell_app::DocumentData: one captured document as the app-base facade hands it to the
// document intake, with the members of the device service client's pilot::SDocumentInfo in
// the same order and of the same types, so every member crosses one to one; and
// vell_app::Documents, the list one sigNewDocument carries.
//
// A plain value. The facade makes each record on the client's document thread and shares it
// through std::shared_ptr; a receiver keeps a record alive by keeping its pointer. Records are
// not changed once signalled.
#ifndef SDK_APP_BASE_DOCUMENTDATA_H_
#define SDK_APP_BASE_DOCUMENTDATA_H_

#include <memory>
#include <string>
#include <vector>

#include "pilot_types.h"

namespace vell_app {

struct DocumentData {
  // The layout item (desk or folder) that was captured.
  std::string item_id;
  // The capture task that produced the document.
  std::string task_id;
  // The capture the task belongs to.
  std::string capture_id;
  // The page images in the order the service sent them (bytes, size, pixel format: 4 means
  // JPEG bytes, any other value raw 24-bit RGB rows; page id; the page's QR codes).
  std::vector<pilot::SDocumentPage> pages;
  // The QR codes found outside the document.
  std::vector<pilot::QRCode> outside_qrcodes;
  // A document that a gesture on the device triggered. The client's record carries no such
  // flag, so the facade always leaves it false.
  bool nested = false;
};

using Documents = std::vector<std::shared_ptr<DocumentData>>;

}  // namespace vell_app

#endif  // SDK_APP_BASE_DOCUMENTDATA_H_
