#include "editor/HeadlessEditor.h"

#include <cstdio>

namespace synui {

namespace {
constexpr std::size_t kMaxAlertsKept = 16;
} // namespace

void printAlert(const std::string& title, const std::string& text)
{
  std::fprintf(stderr, "TALVOSynth: %s: %s\n", title.c_str(), text.c_str());
}

void HeadlessEditor::alert(const std::string& title, const std::string& text)
{
  printAlert(title, text);
  if (m_alerts.size() >= kMaxAlertsKept)
    m_alerts.erase(m_alerts.begin());
  m_alerts.emplace_back(title, text);
}

} // namespace synui
