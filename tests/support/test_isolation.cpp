/*
 * Builds one throwaway folder tree for the process and points its environment at it. The path held
 * by Root() is the only state: it is empty until IsolateProcess() has run, and IpcDir() and
 * FinishIsolation() work from it.
 */
#include "support/test_isolation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vell_test {
namespace {

std::string& Root() {
  // Never deleted, so code that runs during static destruction can still read the path.
  static std::string* root = new std::string();
  return *root;
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0) {
    std::perror(("test isolation: mkdir " + path).c_str());
    std::abort();
  }
}

void SetEnv(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

}  // namespace

void IsolateProcess() {
  // A repeated call keeps the first folder, so paths already handed out stay valid.
  if (!Root().empty())
    return;
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/vt-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("test isolation: mkdtemp");
    std::abort();
  }
  Root() = pattern;
  const std::string root = Root();
  for (const char* sub : {"/home", "/config", "/data", "/cache", "/run", "/tmp", "/appdata",
                          "/ipc"}) {
    MakeDir(root + sub);
  }
  SetEnv("HOME", root + "/home");
  SetEnv("XDG_CONFIG_HOME", root + "/config");
  SetEnv("XDG_DATA_HOME", root + "/data");
  SetEnv("XDG_CACHE_HOME", root + "/cache");
  SetEnv("XDG_RUNTIME_DIR", root + "/run");
  SetEnv("APPDATA", root + "/appdata");
  SetEnv("TMPDIR", root + "/tmp");
  SetEnv("PENDRAKEL_VELL_IPC_DIR", root + "/ipc");
}

const std::string& IsolationRoot() {
  return Root();
}

std::string IpcDir() {
  return Root() + "/ipc";
}

void FinishIsolation(bool keep) {
  if (Root().empty())
    return;
  if (keep) {
    std::fprintf(stderr, "test isolation: kept %s\n", Root().c_str());
    return;
  }
  // The error_code overload keeps a failed removal from throwing after the tests have run.
  std::error_code ignored;
  std::filesystem::remove_all(Root(), ignored);
}

std::string BinDir() {
  const char* dir = std::getenv("VELL_BIN_DIR");
  return dir ? dir : "";
}

}  // namespace vell_test
