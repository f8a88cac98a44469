/*
 * Writes each captured page as an image file plus a text file of its QR codes, both under one
 * folder. Open settles on that folder, creates it and stores it in folder_ only once it exists, so
 * a failed Open leaves the earlier value. Save builds both paths from folder_, so Open must have
 * succeeded first.
 */
#include "page_saver.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace pilot_demo {
namespace {

// A failed open or write leaves the stream in a failed state, so the single check after the flush
// covers all three steps.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

std::string TimeStampedFolder() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof(name), "pilot-demo-%Y%m%d-%H%M%S", &local);
  return name;
}

}  // namespace

bool PageSaver::Open(const std::string& folder, std::string* error) {
  std::string target = folder;
  if (target.empty()) {
    target = TimeStampedFolder();
    // A second run within the same second gets a fresh folder rather than mixing pages.
    for (int suffix = 2; std::filesystem::exists(target); ++suffix)
      target = TimeStampedFolder() + "-" + std::to_string(suffix);
  }
  std::error_code failure;
  std::filesystem::create_directories(target, failure);
  if (failure || !std::filesystem::is_directory(target)) {
    *error = "cannot create the output folder " + target + ": " + failure.message();
    return false;
  }
  folder_ = target;
  return true;
}

bool PageSaver::IsSafeFileName(const std::string& name) {
  // Two dots in a row are refused anywhere, so "a..b" fails although each of its characters is
  // allowed.
  if (name.empty() || name.find("..") != std::string::npos)
    return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

std::string PageSaver::Save(const std::string& seat,
                            int seat_index,
                            int capture_number,
                            int page_number,
                            const std::string& image_bytes,
                            const std::vector<std::string>& qr_texts) {
  // Numbers appear from 2 on: seat "desk-01", capture 2, page 3 gives "desk-01-2-p3", while
  // capture 1, page 1 gives plain "desk-01".
  std::string base = IsSafeFileName(seat) ? seat : "seat-" + std::to_string(seat_index);
  if (capture_number > 1)
    base += "-" + std::to_string(capture_number);
  if (page_number > 1)
    base += "-p" + std::to_string(page_number);
  const std::string path = folder_ + "/" + base + ".jpg";
  std::string qr_lines;
  for (const std::string& text : qr_texts)
    qr_lines += text + "\n";
  // The image goes first; if only the text file fails, the image stays on disk and the caller
  // still gets an empty path.
  if (!WriteFile(path, image_bytes) || !WriteFile(folder_ + "/" + base + ".qr.txt", qr_lines))
    return "";
  return path;
}

}  // namespace pilot_demo
