// The file chooser with an injected dialog, and the UTF-8 text of code points.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileDialog.h"
#include "toolkit/FileChooser.h"

namespace {

using Types = std::vector<std::pair<std::string, std::string>>;
const Types kThemeTypes{{"json", "TALVOSynth theme"}};
const Types kTwoTypes{{"json", "TALVOSynth theme"}, {"txt", "Plain text"}};

/// Installs a dialog that records the filters the platform would show for what it is given and
/// answers as told; puts the previous dialog back afterwards.
class InjectedDialog : public testing::Test {
protected:
  void SetUp() override
  {
    // setFileChooser hands back the chooser that was installed before. The lambda captures the
    // fixture, so TearDown must put that one back before the fixture goes away.
    m_previous = platform::setFileChooser([this](const std::vector<platform::FileType>& types, bool save) {
      // The types pass through zenityArguments, so the tests compare the finished filter strings
      // and not the raw type list.
      calls.push_back({platform::zenityArguments(types, save), save});
      return answer;
    });
  }
  void TearDown() override { platform::setFileChooser(m_previous); }

  struct Call {
    std::vector<std::string> arguments;
    bool save;
  };
  std::vector<Call> calls;
  std::string answer;

private:
  platform::FileChooser m_previous;
};

/// Only the filter entries of a dialog's arguments.
std::vector<std::string> filters(const std::vector<std::string>& arguments)
{
  std::vector<std::string> out;
  // rfind with position 0 matches only at the start of the argument, and 14 is the length of
  // "--file-filter=", so just the text after the equals sign is kept.
  for (const auto& a : arguments)
    if (a.rfind("--file-filter=", 0) == 0)
      out.push_back(a.substr(14));
  return out;
}

} // namespace

TEST_F(InjectedDialog, FiltersListEveryTypeAndACombinedEntryOnlyForOpeningSeveral)
{
  answer = "/home/me/dark.json";
  struct Case {
    Types types;
    bool save;
    std::vector<std::string> filters;
  };
  const std::vector<Case> cases{
      {kTwoTypes,
       false,
       {"Supported file types (*.json;*.txt) | *.json *.txt", "TALVOSynth theme (*.json) | *.json",
        "Plain text (*.txt) | *.txt"}},
      {kTwoTypes, true, {"TALVOSynth theme (*.json) | *.json", "Plain text (*.txt) | *.txt"}},
      {kThemeTypes, false, {"TALVOSynth theme (*.json) | *.json"}},
      {kThemeTypes, true, {"TALVOSynth theme (*.json) | *.json"}},
  };
  for (const auto& c : cases) {
    // Without this, calls[0] would still be the first case's call and the count of one would fail
    // from the second case on.
    calls.clear();
    EXPECT_EQ(gui::chooseFile(c.types, c.save), "/home/me/dark.json");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].save, c.save);
    EXPECT_EQ(filters(calls[0].arguments), c.filters) << c.types.size() << " types, save " << c.save;
  }
}

TEST_F(InjectedDialog, CancellingGivesAnEmptyPath)
{
  // An empty answer is how a cancelled dialog reports. The count at the end shows that the dialog
  // was really asked both times, for opening and for saving.
  answer = "";
  EXPECT_EQ(gui::chooseFile(kThemeTypes, false), "");
  EXPECT_EQ(gui::chooseFile(kThemeTypes, true), "");
  EXPECT_EQ(calls.size(), 2u);
}

TEST(EncodeUtf8, BytesThenZeros)
{
  struct Case {
    int32_t codepoint;
    std::vector<unsigned char> bytes;
  };
  // The values sit on both sides of the length limits: 0x7FF is the last in two bytes, 0x800 the
  // first in three. 0xE9 is binary 11 101001, which gives 0xC0 + 3 = 0xC3 and 0x80 + 0x29 = 0xA9.
  // Above 0x1FFFFF the longer five and six byte forms are expected.
  const std::vector<Case> cases{
      {0x41, {0x41}},
      {0xE9, {0xC3, 0xA9}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {0x26A0, {0xE2, 0x9A, 0xA0}},
      {0xE705, {0xEE, 0x9C, 0x85}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
      {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
      {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
      {-1, {0xFF}}, // only the low byte of a negative value
  };
  for (const auto& c : cases) {
    const auto text = gui::encodeUtf8(c.codepoint);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The loop runs over the whole returned array, so the bytes after the encoded ones must be
      // zero and the text ends there.
      const unsigned expected = i < c.bytes.size() ? c.bytes[i] : 0;
      // char may be signed, and 0xC3 would then compare as a negative number; the cast keeps it at
      // 195.
      EXPECT_EQ(static_cast<unsigned char>(text[i]), expected) << std::hex << "U+" << c.codepoint << " byte " << i;
    }
  }
}
