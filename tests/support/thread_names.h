// The names the system holds for this process's threads (`/proc/self/task/*/comm`, at most 15
// bytes each; a thread nobody named carries the program's name), in no particular order.
//
//   EXPECT_EQ(std::count(names.begin(), names.end(), "vell_ui_thread"), 1);
//
// Header only; any thread. A thread that ends while the folder is read may be missing.
#ifndef TESTS_SUPPORT_THREAD_NAMES_H_
#define TESTS_SUPPORT_THREAD_NAMES_H_

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

namespace vell_test {

inline std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks)
    return names;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.')
      continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name))
      names.push_back(name);
  }
  closedir(tasks);
  return names;
}

}  // namespace vell_test

#endif  // TESTS_SUPPORT_THREAD_NAMES_H_
