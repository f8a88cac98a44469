// Saves captured pages as files: "<seat>.jpg" (later captures "<seat>-<n>.jpg", further pages
// "-p<k>") with the page's QR texts, one per line, in "<same name>.qr.txt".
//
// Seat names come from the device service, so only [A-Za-z0-9._-] names without ".." are used
// as they are; any other name is replaced by "seat-<index>". Not thread-safe: one saver per
// thread.
#ifndef TOOLS_PILOT_DEMO_PAGE_SAVER_H_
#define TOOLS_PILOT_DEMO_PAGE_SAVER_H_

#include <string>
#include <vector>

namespace pilot_demo {

class PageSaver {
 public:
  // Creates `folder` when it does not exist; an empty folder means a new folder named after
  // the current time in the working directory.
  bool Open(const std::string& folder, std::string* error);

  const std::string& folder() const { return folder_; }

  // Writes one page; returns its path, or an empty text when it could not be written.
  std::string Save(const std::string& seat,
                   int seat_index,
                   int capture_number,
                   int page_number,
                   const std::string& image_bytes,
                   const std::vector<std::string>& qr_texts);

  static bool IsSafeFileName(const std::string& name);

 private:
  std::string folder_;
};

}  // namespace pilot_demo

#endif  // TOOLS_PILOT_DEMO_PAGE_SAVER_H_
