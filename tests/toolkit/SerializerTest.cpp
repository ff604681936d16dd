// The file serializer: widgets written and read back, and its refusals.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "toolkit/Buttons.h"
#include "toolkit/Serializer.h"
#include "toolkit/TextBox.h"

using gui::Color;
using gui::FileSerializer;
using gui::Vector2f;
using gui::Vector2i;
using Mode = gui::FileSerializer::Mode;

namespace {

// Round trips through a temporary file show what a file serializer stores, refuses and reports.
// Each test gets its own file, made before it and removed after it. Writers live in inner scopes,
// so they are destroyed before a reader opens the same path. Refusals are compared as text, with
// the exception turned into a string, and damaged files are made by overwriting or cutting the
// bytes of a good one.
class SerializerFile : public testing::Test {
protected:
  void SetUp() override
  {
    char name[] = "/tmp/talvo-serializer-XXXXXX";
    // mkstemp writes the chosen name over the X's, so the name has to be a writable array and not
    // a pointer to a literal.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // The serializer opens the path by itself; the descriptor would otherwise leak in each test.
    close(fd);
    path = name;
  }
  void TearDown() override { std::remove(path.c_str()); }

  /// Runs f and returns the runtime error's text.
  template <typename F>
  std::string errorOf(F f)
  {
    // Other exception types pass through and fail the test by themselves.
    try {
      f();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no error";
  }

  std::string path;
};

} // namespace

TEST_F(SerializerFile, WidgetsComeBackAsTheyWereSaved)
{
  gui::Button button(nullptr, "Play", 0xE70A);
  button.setPosition({-3, 7});
  button.setTooltip("starts it");
  button.setFlags(gui::Button::ToggleFlag);
  button.setPushed(true);
  button.setBackgroundColor(Color(0.25f, 0.5f, 0.75f, 1.0f));
  button.setIconPosition(gui::Button::IconRight);
  gui::TextBox box(nullptr, "osc é");
  box.setFormat("[a-z ]*");
  box.setUnits("Hz");
  box.setDefaultValue("0");
  box.setCursorPos(3);
  {
    FileSerializer out(path, Mode::Write);
    // Fields saved between push and pop carry the pushed name as a prefix, so the two widgets can
    // use the same field names in one file.
    out.push("button");
    button.saveState(out);
    out.pop();
    out.push("box");
    box.saveState(out);
    out.pop();
    out.set("scroll", Vector2f(0.5f, -2.0f));
  }

  FileSerializer in(path, Mode::Read);
  gui::Button button2(nullptr, "", 0);
  gui::TextBox box2(nullptr, "");
  in.push("button");
  ASSERT_TRUE(button2.loadState(in));
  in.pop();
  in.push("box");
  ASSERT_TRUE(box2.loadState(in));
  in.pop();
  Vector2f scroll;
  ASSERT_TRUE(in.get("scroll", scroll));

  EXPECT_EQ(button2.caption(), "Play");
  EXPECT_EQ(button2.icon(), 0xE70A);
  EXPECT_EQ(button2.position(), Vector2i(-3, 7));
  EXPECT_EQ(button2.tooltip(), "starts it");
  EXPECT_EQ(button2.flags(), gui::Button::ToggleFlag);
  EXPECT_TRUE(button2.pushed());
  EXPECT_EQ(button2.backgroundColor(), Color(0.25f, 0.5f, 0.75f, 1.0f));
  EXPECT_EQ(button2.iconPosition(), gui::Button::IconRight);
  EXPECT_EQ(box2.value(), "osc é");
  EXPECT_EQ(box2.format(), "[a-z ]*");
  EXPECT_EQ(box2.units(), "Hz");
  EXPECT_EQ(box2.defaultValue(), "0");
  EXPECT_EQ(box2.cursorPos(), 3);
  EXPECT_EQ(scroll, Vector2f(0.5f, -2.0f));
  // The button was saved first, yet a box field leads the list: the names do not come in the order
  // of writing.
  EXPECT_EQ(in.fieldNames().front(), "box.alignment") << "the prefix names the widget's fields";
}

TEST_F(SerializerFile, RefusalsNameTheFileAndTheField)
{
  const std::string q = "\"" + path + "\"";
  {
    FileSerializer out(path, Mode::Write);
    out.set("size", int32_t(4));
    // With the prefix the next field is "w.size", so it does not clash with the plain "size"
    // above; the second write under the prefix does.
    out.push("w");
    out.set("size", Vector2i(1, 2));
    EXPECT_EQ(errorOf([&] { out.set("size", Vector2i(3, 4)); }), q + ": field named \"w.size\" already exists!");
    int32_t v = 0;
    EXPECT_EQ(errorOf([&] { out.get("size", v); }), q + ": not open for reading!");
  }
  FileSerializer in(path, Mode::Read);
  EXPECT_EQ(errorOf([&] { in.set("x", true); }), q + ": not open for writing!");
  float f = 0;
  // The field exists but was saved as an int32_t; reading it as a float is refused, not converted.
  EXPECT_EQ(errorOf([&] { in.get("size", f); }),
            q + ": field named \"size\" has an incompatible type (expected \"f32\", got \"u32\")!");
  bool b = false;
  EXPECT_EQ(errorOf([&] { in.get("missing", b); }), q + ": unable to find field named \"missing\"!");

  // The third argument turns a missing field from an exception into a warning and a false result.
  FileSerializer lenient(path, Mode::Read, true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(lenient.get("missing", b));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: " + q + ": unable to find field named \"missing\"!\n");
}

TEST_F(SerializerFile, ADamagedFileIsAnErrorNotAHugeAllocation)
{
  {
    FileSerializer out(path, Mode::Write);
    out.set("caption", std::string("hello"));
  }
  std::string bytes;
  {
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), {});
  }
  // The record's data, or the text inside it, claims four gigabytes; a cut file ends inside a record.
  auto claimingHuge = [&](std::size_t fromEnd) {
    // The four bytes are replaced in place, so the file keeps its length. Counted from the end,
    // "hello" takes 5 bytes and the length before it 4, hence 9 for the text's length and 13 for
    // the record's size.
    std::string damaged = bytes;
    damaged.replace(damaged.size() - fromEnd, 4, "\xff\xff\xff\xff");
    return damaged;
  };
  // These three already fail while the file is being opened.
  for (const std::string& damaged : {claimingHuge(13), bytes.substr(0, bytes.size() - 2), std::string("not ours")}) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the reader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_THROW(FileSerializer(path, Mode::Read), std::runtime_error);
  }
  // A wrong text length inside an intact record is found later: opening succeeds and get throws.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << claimingHuge(9);
  FileSerializer in(path, Mode::Read);
  std::string caption;
  EXPECT_THROW(in.get("caption", caption), std::runtime_error);
  EXPECT_THROW(FileSerializer("/nonexistent/dir/file", Mode::Write), std::runtime_error);
}
