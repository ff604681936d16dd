/*
 * Catches what reaches the standard error descriptor while a callback runs, by pointing the
 * descriptor at a temporary file and reading that file back afterwards. captureStderr holds one
 * StderrToFile for the call and ends it with finish(), on the exception path too, so the replayed
 * text goes to the real stream. oneLine works on plain text and needs no capture.
 */
#include "tools/plughost/CapturedStderr.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace plughost {

namespace {

/// Standard error sent to a temporary file for the lifetime of the object.
class StderrToFile {
public:
  StderrToFile()
  {
    std::fflush(stderr);
    m_file = std::tmpfile();
    m_saved = m_file ? dup(STDERR_FILENO) : -1;
    // On a partial failure restore() undoes the setup and leaves m_saved at -1, which finish()
    // answers with an empty string.
    if (m_saved < 0 || dup2(fileno(m_file), STDERR_FILENO) < 0)
      restore();
  }
  ~StderrToFile() { restore(); }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

  /// Puts standard error back and answers what was written meanwhile.
  std::string finish()
  {
    std::string text;
    if (m_saved >= 0) {
      std::fflush(stderr);
      dup2(m_saved, STDERR_FILENO);
      std::rewind(m_file);
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
        text.append(buffer, n);
    }
    restore();
    return text;
  }

private:
  // Resets each member once released, so the destructor's call after finish() does nothing.
  void restore()
  {
    if (m_saved >= 0) {
      std::fflush(stderr);
      dup2(m_saved, STDERR_FILENO);
      close(m_saved);
      m_saved = -1;
    }
    if (m_file) {
      std::fclose(m_file);
      m_file = nullptr;
    }
  }

  std::FILE* m_file = nullptr;
  int m_saved = -1;
};

} // namespace

std::string captureStderr(const std::function<void()>& action)
{
  StderrToFile capture;
  try {
    action();
  } catch (...) {
    passOnToStderr(capture.finish());
    throw;
  }
  return capture.finish();
}

void passOnToStderr(const std::string& text)
{
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string oneLine(const std::string& text)
{
  std::string line;
  std::istringstream lines(text);
  for (std::string part; std::getline(lines, part);) {
    const std::size_t first = part.find_first_not_of(" \t\r");
    if (first == std::string::npos)
      continue;
    const std::size_t last = part.find_last_not_of(" \t\r");
    // For example "  bad header \r\n\n try again" becomes "bad header try again".
    line += (line.empty() ? "" : " ") + part.substr(first, last + 1 - first);
  }
  return line;
}

} // namespace plughost
