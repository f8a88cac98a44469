// Gives a test process a private home: HOME, XDG_*, APPDATA, TMPDIR and the IPC folder
// (PENDRAKEL_VELL_IPC_DIR) all point into one fresh mkdtemp folder under /tmp, so no test
// touches a real user's files or another test's sockets. The folder is short on purpose:
// Unix socket paths must fit 107 bytes.
//
// Call IsolateProcess() first thing in main(), before any thread starts. The folder is
// removed at exit when every test passed, and kept (and printed) when one failed.
#ifndef TESTS_SUPPORT_TEST_ISOLATION_H_
#define TESTS_SUPPORT_TEST_ISOLATION_H_

#include <string>

namespace vell_test {

// Creates the folder and sets the environment. Aborts the process when it cannot.
void IsolateProcess();

// The private folder of this process (empty before IsolateProcess()).
const std::string& IsolationRoot();

// The IPC folder inside it (created, mode 0700).
std::string IpcDir();

// Removes the folder, or keeps it and prints its path when `keep` is true.
void FinishIsolation(bool keep);

// Folder of the built deliverables (<build>/bin), from VELL_BIN_DIR set by CTest.
std::string BinDir();

}  // namespace vell_test

#endif  // TESTS_SUPPORT_TEST_ISOLATION_H_
