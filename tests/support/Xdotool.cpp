/*
 * Runs the tool as a child process found through PATH and waits for it, so a call returns only
 * after the tool has exited.
 */
#include "tests/support/Xdotool.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testsupport {

bool xdotool(std::vector<std::string> args)
{
  args.insert(args.begin(), "xdotool");
  // Holds pointers into the strings of args, which must not change from here on.
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace testsupport
