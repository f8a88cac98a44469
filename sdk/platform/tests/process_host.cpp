// A host program for the test that kills a host outright: it starts one child from a thread that
// ends at once, then waits to be killed.
//
//   process_host <program> <child file> <ready file>
//
// The child is `<program> sleep <child file>`. Once the starting thread has ended, the child's
// pid goes to the ready file.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process_launcher.h"

int main(int argc, char** argv) {
  if (argc != 4)
    return 2;
  vell::platform::LaunchResult started;
  std::thread starter([&] {
    started = vell::platform::LaunchProcess({argv[1], "sleep", argv[2]},
                                            vell::platform::CurrentEnvironment());
  });
  starter.join();
  if (started.pid < 0)
    return 3;
  // Gives a death signal wrongly tied to the starting thread time to land before we report.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string temporary = std::string(argv[3]) + ".part";
  {
    std::ofstream out(temporary);
    out << started.pid << '\n';
  }
  std::rename(temporary.c_str(), argv[3]);
  for (;;)
    pause();
}
