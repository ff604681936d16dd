/*
 * Checks the file dialog from two sides: the argument list built for zenity, and what chooseFile
 * returns when a scripted zenity answers, cancels or cannot be found. The fixture works through
 * the process environment: PATH leads to the script, variables carry the answer and exit status
 * in, and a log file brings the received arguments back. The injected-chooser test needs no
 * zenity, but it must remove its chooser at the end, since that setting outlives the test body.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileDialog.h"

using platform::FileType;

namespace {

const std::vector<FileType> kTwoTypes{{"json", "TALVOSynth theme"}, {"txt", "Plain text"}};
const std::vector<FileType> kOneType{{"json", "TALVOSynth theme"}};

/// Puts a fake zenity first on PATH: it logs its arguments one per line, prints
/// $FAKE_ZENITY_ANSWER and exits with $FAKE_ZENITY_STATUS.
class FakeZenity : public testing::Test {
protected:
  void SetUp() override
  {
    char dirTemplate[] = "/tmp/talvo-zenity-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a string
    // literal.
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    m_dir = dirTemplate;
    m_log = m_dir + "/args";
    const std::string script = m_dir + "/zenity";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is made executable and run.
    std::ofstream(script) << "#!/bin/sh\n"
                             "for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done > \"$FAKE_ZENITY_LOG\"\n"
                             "printf '%s\\n' \"$FAKE_ZENITY_ANSWER\"\n"
                             "exit \"${FAKE_ZENITY_STATUS:-0}\"\n";
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (m_dir + ":" + m_oldPath).c_str(), 1);
    setenv("FAKE_ZENITY_LOG", m_log.c_str(), 1);
  }
  void TearDown() override
  {
    // PATH goes back before the removal: one test leaves it pointing at a missing directory, where
    // the shell behind system() would not find rm.
    setenv("PATH", m_oldPath.c_str(), 1);
    unsetenv("FAKE_ZENITY_ANSWER");
    unsetenv("FAKE_ZENITY_STATUS");
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }

  std::vector<std::string> loggedArguments() const
  {
    std::ifstream in(m_log);
    // The script logs "$@", which leaves out the program name. Adding it here lets the result be
    // compared with a whole zenityArguments list.
    std::vector<std::string> args{"zenity"};
    for (std::string line; std::getline(in, line);)
      args.push_back(line);
    return args;
  }

  std::string m_dir, m_log, m_oldPath;
};

} // namespace

TEST(FileDialog, ZenityArgumentsFollowTheTypeList)
{
  using Args = std::vector<std::string>;
  // The combined filter comes first, and only when opening with several types; saving or a single
  // type gets just the separate filters.
  EXPECT_EQ(platform::zenityArguments(kTwoTypes, false),
            (Args{"zenity", "--file-selection", "--file-filter=Supported file types (*.json;*.txt) | *.json *.txt",
                  "--file-filter=TALVOSynth theme (*.json) | *.json", "--file-filter=Plain text (*.txt) | *.txt"}));
  EXPECT_EQ(platform::zenityArguments(kTwoTypes, true),
            (Args{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                  "--file-filter=TALVOSynth theme (*.json) | *.json", "--file-filter=Plain text (*.txt) | *.txt"}));
  EXPECT_EQ(platform::zenityArguments(kOneType, false),
            (Args{"zenity", "--file-selection", "--file-filter=TALVOSynth theme (*.json) | *.json"}));
  // zenity reads '|' as the end of a filter's name.
  EXPECT_EQ(platform::zenityArguments({{"x", "A|B"}}, false).back(), "--file-filter=A/B (*.x) | *.x");
}

TEST_F(FakeZenity, AnswerIsReadAsDataWithoutAShell)
{
  const std::string canary = m_dir + "/canary";
  // A shell evaluating this text would run touch and create the canary file, whose absence is
  // checked at the end.
  const std::string path = "/tmp/my themes/it's \"$(touch " + canary + ")\" `touch " + canary + "`; & | * $HOME.json";
  setenv("FAKE_ZENITY_ANSWER", path.c_str(), 1);
  const std::vector<FileType> types{{"json", "Theme $(touch " + canary + ") & \"quoted\" 'single'"}};
  for (bool save : {false, true}) {
    EXPECT_EQ(platform::chooseFile(types, save), path);
    EXPECT_EQ(loggedArguments(), platform::zenityArguments(types, save));
  }
  EXPECT_NE(access(canary.c_str(), F_OK), 0) << "something ran the text through a shell";
}

TEST_F(FakeZenity, CancelFailureAndMissingZenityGiveNothing)
{
  struct Case {
    const char* status;
    const char* answer;
  };
  // A non-zero status discards even a printed path, and status 0 with a bare newline also counts
  // as no choice.
  for (const auto& c : std::vector<Case>{{"1", ""}, {"1", "/tmp/half-typed.json"}, {"5", "/tmp/x"}, {"0", ""}}) {
    setenv("FAKE_ZENITY_STATUS", c.status, 1);
    setenv("FAKE_ZENITY_ANSWER", c.answer, 1);
    EXPECT_EQ(platform::chooseFile(kOneType, false), "") << c.status << " " << c.answer;
  }
  setenv("FAKE_ZENITY_STATUS", "0", 1);
  setenv("FAKE_ZENITY_ANSWER", "/tmp/x.json", 1);
  setenv("PATH", (m_dir + "/nowhere").c_str(), 1);
  EXPECT_EQ(platform::chooseFile(kOneType, true), "");
}

TEST(FileDialog, AnInjectedChooserReplacesZenity)
{
  std::vector<FileType> seenTypes;
  bool seenSave = false;
  EXPECT_FALSE(platform::setFileChooser([&](const std::vector<FileType>& types, bool save) {
    seenTypes = types;
    seenSave = save;
    return std::string("/chosen/theme.json");
  }));
  EXPECT_EQ(platform::chooseFile(kTwoTypes, true), "/chosen/theme.json");
  EXPECT_TRUE(seenSave);
  ASSERT_EQ(seenTypes.size(), 2u);
  EXPECT_EQ(seenTypes[1].extension, "txt");
  // The chooser captures locals by reference, so it has to be gone before they are.
  EXPECT_TRUE(platform::setFileChooser(nullptr)) << "the previous chooser is handed back";
}
