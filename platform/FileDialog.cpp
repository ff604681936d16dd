/*
 * Gets a path from an installed chooser function or, when none is set, from a zenity child
 * process. chooseFile copies the chooser under the mutex and calls it unlocked. The zenity route
 * builds an argument vector, spawns the program with its standard output on a pipe, reads that
 * pipe to its end and then reaps the child. A failed start, a non-zero exit and an oversized
 * answer all become an empty string, so callers can't tell them apart.
 */
#include "platform/FileDialog.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

/// A path is short; anything longer than this is not an answer we asked for.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

std::mutex& chooserMutex()
{
  static std::mutex mutex;
  return mutex;
}

FileChooser& installedChooser()
{
  static FileChooser chooser;
  return chooser;
}

/// zenity splits a filter at '|' into its name and patterns.
std::string filterName(std::string text)
{
  for (char& c : text)
    if (c == '|')
      c = '/';
  return text;
}

// Owns one descriptor, with -1 meaning none; close() resets it, so an early close and the
// destructor never close the same number twice.
struct Fd {
  int fd = -1;
  ~Fd() { close(); }
  void close()
  {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
};

} // namespace

std::vector<std::string> zenityArguments(const std::vector<FileType>& types, bool save)
{
  std::vector<std::string> args{"zenity", "--file-selection"};
  if (save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  // For json and xml this gives "Supported file types (*.json;*.xml) | *.json *.xml"; with a
  // single type it would only repeat that type's own entry.
  if (!save && types.size() >= 2) {
    std::string shown, patterns;
    for (const auto& type : types) {
      shown += (shown.empty() ? "*." : ";*.") + type.extension;
      patterns += (patterns.empty() ? "*." : " *.") + type.extension;
    }
    args.push_back("--file-filter=" + filterName("Supported file types (" + shown + ")") + " | " + patterns);
  }
  for (const auto& type : types)
    args.push_back("--file-filter=" + filterName(type.description + " (*." + type.extension + ")") + " | *." +
                   type.extension);
  return args;
}

std::string chooseFileWithZenity(const std::vector<FileType>& types, bool save)
{
  const std::vector<std::string> args = zenityArguments(types, save);
  // These pointers borrow from args, which must stay alive and unchanged until the spawn.
  std::vector<char*> argv;
  for (const auto& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  Fd readEnd, writeEnd;
  int fds[2];
  // Close-on-exec, so that no other process started meanwhile keeps the pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0)
    return {};
  readEnd.fd = fds[0];
  writeEnd.fd = fds[1];

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0)
    return {};
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // GTK's warnings are not ours to show in the host's terminal.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy has to go before reading: while it is open, read never reports end of file,
  // even after zenity exits.
  writeEnd.close();
  if (spawned != 0)
    return {}; // not installed

  std::string answer;
  bool tooLong = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(readEnd.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    // Past the limit the loop still drains the pipe, so zenity can't block on a full one.
    if (answer.size() + size_t(n) > kMaxAnswerBytes)
      tooLong = true;
    else
      answer.append(buffer, size_t(n));
  }
  readEnd.close();

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A host that ignores SIGCHLD reaps children itself; then only the answer tells.
  const bool succeeded = waited < 0 ? errno == ECHILD : WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!succeeded || tooLong)
    return {};
  if (!answer.empty() && answer.back() == '\n')
    answer.pop_back();
  return answer;
}

FileChooser setFileChooser(FileChooser chooser)
{
  std::lock_guard<std::mutex> lock(chooserMutex());
  std::swap(installedChooser(), chooser);
  return chooser;
}

std::string chooseFile(const std::vector<FileType>& types, bool save)
{
  FileChooser chooser;
  {
    // The lock covers only the copy, so an open dialog doesn't hold up setFileChooser.
    std::lock_guard<std::mutex> lock(chooserMutex());
    chooser = installedChooser();
  }
  return chooser ? chooser(types, save) : chooseFileWithZenity(types, save);
}

} // namespace platform
