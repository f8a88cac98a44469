// Small stateless helpers shared by every layer of the library: its own file and folder, text
// encodings and thread names by kernel id.
//
//   std::wstring file = vell::ModulePath();  // the library's own file, empty when unknown
//   std::wstring text = vell::MultiByteToWide(bytes);
//   vell::SetThreadNameById(tid, "request routine thread");
//
// Thread naming by std::thread or for the calling thread is platform/thread_name.h. Any thread
// may call these functions.
#ifndef SDK_SRC_BASE_UTILS_H_
#define SDK_SRC_BASE_UTILS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vell {

// Code pages of MultiByteToWide. The system's code page ("ANSI") and the console's are UTF-8 on
// this platform.
constexpr uint32_t kCodePageAnsi = 0;
constexpr uint32_t kCodePageOem = 1;
constexpr uint32_t kCodePageThreadAnsi = 3;
constexpr uint32_t kCodePageUtf8 = 65001;

// The full path of the module (shared library or program) that holds this code, every link
// resolved; empty when it cannot be found.
std::wstring ModulePath();

// `text` in `code_page` as a wide string. Empty input, a code page this platform cannot
// convert, or a conversion that yields nothing give an empty string. Malformed bytes become
// U+FFFD.
std::wstring MultiByteToWide(const std::string& text, uint32_t code_page = kCodePageAnsi);

// Names the thread of this process with kernel id `thread_id` (the 15-byte system form, full
// name kept for diagnostics); does nothing when there is no such thread.
void SetThreadNameById(pid_t thread_id, const std::string& name);

}  // namespace vell

#endif  // SDK_SRC_BASE_UTILS_H_
