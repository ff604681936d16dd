/*
 * Strips the JSON library's markers from an alert, prints it to standard error and keeps the
 * latest sixteen.
 */
#include "editor/HeadlessEditor.h"

#include <cstdio>
#include <string>

namespace synui {

namespace {
constexpr std::size_t kMaxAlertsKept = 16;
} // namespace

void printAlert(const std::string& title, const std::string& text)
{
  std::fprintf(stderr, "TALVOSynth: %s: %s\n", title.c_str(), text.c_str());
}

std::string alertText(const std::string& text)
{
  static constexpr const char* kMarker = "[json.exception.";
  std::string shown;
  std::size_t from = 0;
  for (std::size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, from)) {
    const std::size_t end = text.find("] ", at);
    // A marker that is never closed stays in the text, together with all that follows it.
    if (end == std::string::npos)
      break;
    shown.append(text, from, at - from);
    // "Load: [json.exception.type_error.302] bad" becomes "Load: bad", as copying resumes after
    // the bracket and its space.
    from = end + 2;
  }
  return shown.append(text, from, std::string::npos);
}

void HeadlessEditor::alert(const std::string& title, const std::string& text)
{
  const std::string shown = alertText(text);
  printAlert(title, shown);
  // The oldest alert goes first, so the list never grows past the limit.
  if (m_alerts.size() >= kMaxAlertsKept)
    m_alerts.erase(m_alerts.begin());
  m_alerts.emplace_back(title, shown);
}

} // namespace synui
