// The GL canvas and the shader program: their arithmetic anywhere, their GL drawing on a hidden
// window read back with glReadPixels (skipped where there is no display).
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tests/toolkit/WidgetTestUtil.h"
#include "toolkit/GLCanvas.h"
#include "toolkit/ScrollPanel.h"

using namespace widgettest;
using gui::GLCanvas;
using gui::ObjectRef;
using gui::Screen;
using gui::ShaderProgram;

namespace {

/// A canvas whose GL drawing the test gives.
class TestCanvas : public GLCanvas {
public:
  using GLCanvas::GLCanvas;
  std::function<void()> onRender;
  void renderGL() override
  {
    // Calling an empty std::function throws, so a canvas without a hook simply draws nothing of
    // its own.
    if (onRender)
      onRender();
  }
};

const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};
const Pixel kYellow{255, 255, 0, 255};
const Pixel kMagenta{255, 0, 255, 255};
/// "/border/dark".
const Pixel kBorder{29, 29, 29, 255};

/// GL and the drawing layer round colours each their own way: allow two steps.
bool near(const Pixel& a, const Pixel& b)
{
  // Alpha is left out of the comparison.
  return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

/// The text of the runtime error that f raises; empty when it raises none.
template <typename F>
std::string errorOf(F f)
{
  // Only runtime errors become text; an exception of another kind passes through and fails the
  // test.
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return {};
}

} // namespace

// ---- Anywhere ---------------------------------------------------------------------------------

TEST(GLCanvas, FramebufferRectangleCountsFromTheBottomInDevicePixels)
{
  struct Case {
    Vector2i position, size;
    int32_t screenHeight;
    float ratio;
    GLCanvas::FramebufferRect expected;
  };
  // The lower edge of the first canvas is at 20 + 250 = 270 from the top, so its distance from the
  // bottom is 700 - 270 = 430. With ratio 2 every number doubles after that, giving 860. The last
  // case reaches the bottom of its screen, so y is 0.
  for (const Case& c : {Case{{10, 20}, {250, 250}, 700, 1.0f, {10, 430, 250, 250}},
                        Case{{10, 20}, {250, 250}, 700, 2.0f, {20, 860, 500, 500}},
                        Case{{40, 30}, {100, 80}, 150, 1.0f, {40, 40, 100, 80}},
                        Case{{0, 0}, {200, 150}, 150, 1.0f, {0, 0, 200, 150}}}) {
    const auto r = GLCanvas::framebufferRect(c.position, c.size, c.screenHeight, c.ratio);
    EXPECT_TRUE(r == c.expected) << str(c.position) << ": " << r.x << ", " << r.y << ", " << r.width << ", "
                                 << r.height;
  }
}

TEST(GLCanvas, DefinesGoRightAfterTheVersionLine)
{
  // The defines come out ordered by name, LINE before N, whatever order they were given in.
  const std::string defines = ShaderProgram::definesText({{"N", "4"}, {"LINE", "vec4(1.0)"}});
  EXPECT_EQ(defines, "#define LINE vec4(1.0)\n#define N 4\n");
  struct Case {
    std::string defines, source, expected;
  };
  // After splicing, the source ends in a newline even if it had none. A source without a complete
  // version line gets the defines in front, and empty defines leave the source exactly as it was,
  // with no newline added.
  for (const Case& c : {
           Case{"#define N 4\n", "#version 330 core\nin vec2 p;\nvoid main() {}",
                "#version 330 core\n#define N 4\nin vec2 p;\nvoid main() {}\n"},
           Case{"#define N 4\n", "void main() {}", "#define N 4\nvoid main() {}"},
           Case{"#define N 4\n", "#version", "#define N 4\n#version"},
           Case{"", "#version 330 core\nvoid main() {}", "#version 330 core\nvoid main() {}"},
       })
    EXPECT_EQ(ShaderProgram::withDefines(c.defines, c.source), c.expected) << c.source;
}

TEST(GLCanvas, OutsideAScreenDrawingIsAnInternalError)
{
  NVGcontext* ctx = vgCreateImageContext(10, 10);
  ASSERT_NE(ctx, nullptr);
  // The canvas has no parent to hold it, so the reference keeps it alive for the test. Its size is
  // the default, as nothing sets one.
  ObjectRef<GLCanvas> canvas(new GLCanvas(nullptr));
  EXPECT_EQ(canvas->size(), Vector2i(250, 250));
  nvgBeginFrame(ctx, 10, 10, 1);
  EXPECT_EQ(errorOf([&] { canvas->draw(ctx); }), gui::Widget::kNoScreenError);
  vgDeleteContext(ctx);
}

class GLCanvasImage : public ImageScreenTest {};

TEST_F(GLCanvasImage, WithoutAFramebufferOnlyTheChildrenAndTheFrameAreDrawn)
{
  // The red layer fills the screen first, so a red pixel later means that the canvas drew nothing
  // there.
  auto* below = new Probe(screen, "below", nullptr, {0, 0}, {kWidth, kHeight});
  below->fill = nvgRGBA(255, 0, 0, 255);
  auto* canvas = new TestCanvas(screen);
  canvas->setPosition({40, 30});
  canvas->setSize({100, 80});
  bool rendered = false;
  canvas->onRender = [&] { rendered = true; };
  auto* child = new Probe(canvas, "child", nullptr, {10, 10}, {10, 10});
  child->fill = nvgRGBA(255, 0, 255, 255);
  screen->renderFrame();
  EXPECT_FALSE(rendered);
  // The child's position counts from the canvas, so it covers x 50 to 59 and y 40 to 49. The next
  // pixel, (70, 60), is inside the canvas but beside the child.
  EXPECT_EQ(pixel(55, 45), kMagenta);
  EXPECT_EQ(pixel(70, 60), kRed);
  // The canvas covers columns 40 to 139. Both end columns carry the frame, while column 39 stays
  // red.
  EXPECT_TRUE(near(pixel(40, 60), kBorder)) << pixel(40, 60) << ": the frame lies just inside the rectangle";
  EXPECT_TRUE(near(pixel(139, 60), kBorder)) << pixel(139, 60);
  EXPECT_EQ(pixel(39, 60), kRed);
  canvas->setDrawBorder(false);
  screen->renderFrame();
  EXPECT_EQ(pixel(40, 60), kRed);
}

// ---- On a GL framebuffer ----------------------------------------------------------------------

namespace {

// The positions go through unchanged, so the tests give their points directly in the viewport's
// -1..1 range.
const char* const kLineVertex = R"(#version 330 core
in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";
const char* const kLineFragment = R"(#version 330 core
uniform vec4 lineColor;
out vec4 color;
void main() { color = lineColor * LINE_SCALE; }
)";

// Runs the canvas on a real GL 3.3 context. The window is shared by the suite, while the screen,
// the red bottom layer and the shader program are new for each test. A test adds its widgets,
// calls frame() and then reads single pixels with at().
class GLCanvasGL : public ::testing::Test {
protected:
  // One hidden window for the suite; the windowing library stays up to the end of the process (see
  // the screen's window tests).
  static void SetUpTestSuite()
  {
    // Returning early leaves s_window null, which makes SetUp skip each test. The display is
    // checked first, so GLFW is not even started without one.
    if (!std::getenv("DISPLAY") || !glfwInit())
      return;
    // Window hints stay in force for later windows too, so another window that a test creates is
    // also hidden and gets the same kind of context.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    s_window = glfwCreateWindow(kWidth, kHeight, "canvas test", nullptr, nullptr);
  }

  void SetUp() override
  {
    // TearDown runs even after a skip, which is why it makes the same check before it touches the
    // context.
    if (!s_window)
      GTEST_SKIP() << "no display with GL 3.3";
    screen = new Screen(s_window);
    // The reference owns the screen until TearDown resets it; the plain pointer is just for
    // convenience.
    screenRef = screen;
    // The window stays hidden; the screen draws all the same.
    screen->setVisible(true);
    if (screen->pixelRatio() != 1.0f)
      GTEST_SKIP() << "the pixel checks count in device pixels of ratio 1";
    // GL calls act on the current context, and the program's objects must be created in the one
    // where the screen draws.
    glfwMakeContextCurrent(s_window);
    below = new Probe(screen, "below", nullptr, {0, 0}, {kWidth, kHeight});
    below->fill = nvgRGBA(255, 0, 0, 255);
    // The fragment stage compiles only with the defines spliced in after its version line.
    program.defines()["LINE_SCALE"] = "1.0";
  }

  void TearDown() override
  {
    if (!s_window)
      return;
    // The program's GL objects can be deleted only while their context is current, so this comes
    // before release(). The window itself stays for the next test, which puts a new screen on it.
    glfwMakeContextCurrent(s_window);
    program.release();
    screenRef.reset();
  }

  /// A frame of the screen on a black back buffer of that size, without the buffer swap, so that the
  /// back buffer keeps it for reading.
  static void drawFrame(Screen& on, int width, int height)
  {
    // The frame starts from the window's own framebuffer and a full viewport, so what a test bound
    // or set earlier does not decide where the clear and the drawing go.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    on.drawAll();
  }
  void frame() { drawFrame(*screen, kWidth, kHeight); }

  /// A pixel of the frame, with y counted from the top.
  Pixel at(int x, int y)
  {
    glReadBuffer(GL_BACK);
    unsigned char p[4] = {};
    // GL counts rows from the bottom: y = 0 reads row 149 and y = 149 reads row 0.
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    // Alpha is fixed at 255 so that pixels compare equal to the opaque constants, whatever alpha
    // the back buffer holds.
    return {p[0], p[1], p[2], 255};
  }

  /// A canvas at (40, 30), 100 x 80, cleared to green, unframed.
  TestCanvas* makeCanvas(gui::Widget* parent)
  {
    auto* canvas = new TestCanvas(parent);
    canvas->setPosition({40, 30});
    canvas->setSize({100, 80});
    canvas->setBackgroundColor({0, 255, 0, 255});
    canvas->setDrawBorder(false);
    return canvas;
  }

  /// Builds the line program.
  void buildLines() { ASSERT_TRUE(program.build("lines", kLineVertex, kLineFragment)); }

  /// Draws one line strip through the points (x, y pairs in the viewport's -1..1) in blue.
  void drawLine(std::vector<float> points)
  {
    // glUniform4f writes to the program in use, so use() has to come first.
    program.use();
    glUniform4f(program.uniformLocation("lineColor"), 0, 0, 1, 1);
    // The upload takes the number of floats, the draw call the number of points: four floats with
    // two per point make a strip of two points.
    program.uploadBuffer("position", static_cast<uint32_t>(points.size()), 2, points.data());
    program.drawLineStrip(static_cast<int32_t>(points.size() / 2));
  }

  static constexpr int kWidth = 200;
  static constexpr int kHeight = 150;
  static inline GLFWwindow* s_window = nullptr;
  Screen* screen = nullptr;
  ObjectRef<Screen> screenRef;
  Probe* below = nullptr;
  ShaderProgram program;
};

/// A pixel row inside the canvas: the centre of the 41st device row from the canvas's bottom.
constexpr float kLineY = 40.5f / 40 - 1;
// The canvas covers rows 30 to 109 from the top, so its bottom row is 30 + 79 = 109 and 40 rows
// further up is row 69. In the viewport the same row is (kLineY + 1) * 40 = 40.5, the centre of a
// pixel, so rounding cannot move the line to a neighbouring row.
constexpr int kLineRow = 30 + 79 - 40;

} // namespace

TEST_F(GLCanvasGL, DrawsInsideItsRectangleOverWhatCameBeforeAndUnderWhatComesAfter)
{
  buildLines();
  TestCanvas* canvas = makeCanvas(screen);
  // The line runs past -1 and 1 on both sides, so it must fill columns 40 and 139 and still be cut
  // off at the canvas's edges.
  canvas->onRender = [&] { drawLine({-1.5f, kLineY, 1.5f, kLineY}); };
  auto* child = new Probe(canvas, "child", nullptr, {10, 10}, {10, 10});
  child->fill = nvgRGBA(255, 0, 255, 255);
  // This probe covers x 120 to 179 and y 90 to 139, so it overlaps the canvas's lower right
  // corner. Of the two yellow checks below, (130, 100) lies over the canvas and (150, 100) beside
  // it.
  auto* above = new Probe(screen, "above", nullptr, {120, 90}, {60, 50});
  above->fill = nvgRGBA(255, 255, 0, 255);

  frame();
  EXPECT_EQ(at(60, 50), kGreen) << "cleared over the vector drawing before it";
  EXPECT_EQ(at(60, kLineRow), kBlue) << "the GL drawing, in the canvas's viewport";
  EXPECT_EQ(at(40, kLineRow), kBlue);
  EXPECT_EQ(at(139, kLineRow), kBlue);
  EXPECT_EQ(at(39, kLineRow), kRed) << "nothing outside the rectangle";
  EXPECT_EQ(at(140, kLineRow), kRed);
  // One row higher is still the background colour, so the line is in exactly the expected row and
  // not merely near it.
  EXPECT_EQ(at(60, kLineRow - 1), kGreen);
  EXPECT_EQ(at(60, 20), kRed);
  EXPECT_EQ(at(60, 115), kRed);
  EXPECT_EQ(at(55, 45), kMagenta) << "the children over the GL drawing";
  EXPECT_EQ(at(130, 100), kYellow) << "what comes after lies on top";
  EXPECT_EQ(at(150, 100), kYellow);

  // The frame lies just inside the rectangle, over the GL drawing; without the clear the vector
  // drawing before the canvas shows through.
  canvas->setDrawBorder(true);
  // With the clear off, (60, 50) changes from green to the red of the layer below, while the line
  // is still drawn.
  canvas->setClearsBackground(false);
  frame();
  EXPECT_TRUE(near(at(40, 60), kBorder)) << at(40, 60);
  EXPECT_EQ(at(39, 60), kRed);
  EXPECT_EQ(at(60, 50), kRed);
  EXPECT_EQ(at(60, kLineRow), kBlue);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLCanvasGL, ClearsExactlyItsFramebufferRectangleBetweenTheLayersUnderAndOverIt)
{
  // A screen 700 high, of its own window: the canvas at (10, 20), 250 x 250, lies in the framebuffer
  // rows 430 to 679 counted from the bottom.
  constexpr int kTallWidth = 300, kTallHeight = 700;
  // Declared outside the block that holds the screen, so the window is destroyed only after the
  // screen that draws on it.
  const std::unique_ptr<GLFWwindow, void (*)(GLFWwindow*)> tallWindow(
      glfwCreateWindow(kTallWidth, kTallHeight, "tall canvas test", nullptr, nullptr), glfwDestroyWindow);
  ASSERT_NE(tallWindow, nullptr);
  std::vector<unsigned char> pixels(std::size_t{kTallWidth} * kTallHeight * 4);
  {
    ObjectRef<Screen> tall(new Screen(tallWindow.get()));
    tall->setVisible(true);
    ASSERT_EQ(tall->pixelRatio(), 1.0f);
    auto* under = new Probe(tall.get(), "under", nullptr, {0, 0}, {kTallWidth, kTallHeight});
    under->fill = nvgRGBA(255, 0, 0, 255);
    auto* canvas = new TestCanvas(tall.get());
    canvas->setPosition({10, 20});
    canvas->setBackgroundColor({0, 255, 0, 255});
    canvas->setDrawBorder(false);
    // The canvas gets no size here, and the rows checked below hold only for the default one: 700
    // - 20 - 250 = 430 is the first row and 679 the last.
    ASSERT_EQ(canvas->size(), Vector2i(250, 250));
    auto* over = new Probe(tall.get(), "over", nullptr, {200, 200}, {80, 100});
    over->fill = nvgRGBA(255, 255, 0, 255);

    glfwMakeContextCurrent(tallWindow.get());
    drawFrame(*tall, kTallWidth, kTallHeight);
    glReadBuffer(GL_BACK);
    // Rows are stored without padding, which the index (row * width + x) * 4 below counts on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kTallWidth, kTallHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The screen is let go while its own window's context is still current; only then does the
    // test switch back to the shared one.
    tall.reset();
  }
  glfwMakeContextCurrent(s_window);

  // Every pixel, in framebuffer rows from the bottom: the overlay over the canvas over the layer under it.
  int wrong = 0;
  for (int row = 0; row < kTallHeight; ++row) {
    for (int x = 0; x < kTallWidth; ++x) {
      // The overlay is tested in rows from the top, as widgets are placed, and the canvas in rows
      // from the bottom, as GL sees it. A mistake in the flip therefore cannot hide in both.
      const int yDown = kTallHeight - 1 - row;
      const bool inOver = x >= 200 && x < 280 && yDown >= 200 && yDown < 300;
      const bool inCanvas = x >= 10 && x < 260 && row >= 430 && row < 680;
      // The order of the choices is the drawing order: where overlay and canvas overlap, at x 200
      // to 259 and 200 to 269 from the top, yellow wins.
      const Pixel expected = inOver ? kYellow : inCanvas ? kGreen : kRed;
      const unsigned char* p = &pixels[(std::size_t{static_cast<unsigned>(row)} * kTallWidth + x) * 4];
      const Pixel actual{p[0], p[1], p[2], 255};
      // The count goes up for each wrong pixel, but only the first five are printed, so a shifted
      // rectangle does not flood the log with thousands of lines.
      if (!(actual == expected) && ++wrong <= 5)
        ADD_FAILURE() << "framebuffer pixel (" << x << ", " << row << "): " << actual << ", not " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(GLCanvasGL, ScissorStaysInsideTheAncestorsThatClipTheCanvas)
{
  // A 250-high canvas in a 100-high panel scrolled half way: from 35 px above the screen to 75 px
  // below the panel.
  auto* panel = new gui::VScrollPanel(screen);
  panel->setPosition({20, 40});
  panel->setSize({120, 100});
  auto* canvas = new TestCanvas(panel);
  canvas->setBackgroundColor({0, 255, 0, 255});
  panel->setScroll(0.5f);
  panel->layoutChildren(screen->drawingContext());
  // The part that does not fit is 250 - 100 = 150 pixels high, and half of it is 75. On the screen
  // the canvas then runs from 40 - 75 = -35 to 215, while the panel shows only rows 40 to 139.
  ASSERT_EQ(canvas->position(), Vector2i(0, -75));

  frame();
  EXPECT_EQ(at(50, 90), kGreen);
  EXPECT_EQ(at(50, 41), kGreen);
  EXPECT_EQ(at(50, 139), kGreen);
  EXPECT_EQ(at(50, 30), kRed) << "above the panel";
  EXPECT_EQ(at(50, 145), kRed) << "below the panel";
  EXPECT_EQ(at(10, 90), kRed);

  // Scrolled out of sight entirely, it renders nothing.
  bool rendered = false;
  canvas->onRender = [&] { rendered = true; };
  // The canvas's own rectangle now starts at 200 - 75 = 125 and still reaches into the 150-pixel
  // screen. Only the panel, which lies wholly below the screen, hides it, so the hook is skipped
  // because of the clipping and not because of the canvas's position.
  panel->setPosition({20, 200});
  frame();
  EXPECT_FALSE(rendered);
}

TEST_F(GLCanvasGL, WhatTheHookLeavesBehindDoesNotReachTheRestOfTheFrame)
{
  // A small framebuffer with a colour buffer of its own, so the hook can leave a usable drawing
  // target bound.
  GLuint framebuffer = 0, renderbuffer = 0, sampler = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glGenSamplers(1, &sampler);
  // Mipmapped filtering on the drawing layer's unmipmapped texture would sample black.
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);

  TestCanvas* canvas = makeCanvas(screen);
  // Each setting left here would spoil later drawing in its own way. The bound framebuffer would
  // take the drawing away from the window, the discard would drop it, and the one-pixel scissor
  // and viewport would cut it off. With red writes still off, the yellow probe would leave the
  // canvas green at (130, 100).
  canvas->onRender = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glBindSampler(0, sampler);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_RASTERIZER_DISCARD);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glViewport(0, 0, 1, 1);
    glClearColor(0, 0, 0, 0);
  };
  auto* above = new Probe(screen, "above", nullptr, {120, 90}, {60, 50});
  above->fill = nvgRGBA(255, 255, 0, 255);

  // This is the blend state the frame has to hand back, although its vector drawing needs
  // blending; it is read again after the frame.
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_BLEND);
  frame();
  EXPECT_EQ(at(60, 50), kGreen);
  EXPECT_EQ(at(130, 100), kYellow);
  EXPECT_EQ(at(150, 100), kYellow);
  EXPECT_EQ(at(20, 20), kRed);

  // Starting at -1 keeps a query that writes nothing from passing as the expected 0.
  GLint viewport[4] = {}, drawFramebuffer = -1, boundSampler = -1, src = 0, dst = 0;
  GLboolean mask[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_SAMPLER_BINDING, &boundSampler);
  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(viewport[2], kWidth);
  EXPECT_EQ(viewport[3], kHeight);
  EXPECT_EQ(drawFramebuffer, 0);
  EXPECT_EQ(boundSampler, 0);
  EXPECT_EQ(src, GL_ONE);
  EXPECT_EQ(dst, GL_ZERO);
  EXPECT_EQ(mask[0], GL_TRUE);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_RASTERIZER_DISCARD));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  glDeleteSamplers(1, &sampler);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
}

TEST_F(GLCanvasGL, ShaderProgramReportsItsFailuresAndKeepsItsBuffersByName)
{
  // The build's log goes to stderr, so the call runs inside the capture; the exception itself
  // carries only the fixed error text.
  const std::string compileLog = capturedStderr([&] {
    const char* broken = "#version 330 core\nvoid main() { nonsense; }\n";
    EXPECT_EQ(errorOf([&] { program.build("broken", broken, kLineFragment); }), ShaderProgram::kCompileError);
  });
  // rfind with position 0 asks whether the log starts with this text.
  EXPECT_EQ(compileLog.rfind("Error while compiling vertex shader \"broken\":\n#version 330 core\n", 0), 0u)
      << compileLog;
  EXPECT_NE(compileLog.find("\n\nError: \n"), std::string::npos) << compileLog;
  // Each stage by its own name, with the whole source as compiled (the defines spliced in), then
  // the compiler's log.
  struct Broken {
    const char* stage;
    std::string vertex, fragment, geometry;
  };
  const std::string broken = "#version 330 core\nvoid main() { nonsense; }\n";
  for (const Broken& c :
       {Broken{"vertex shader", broken, kLineFragment, ""}, Broken{"fragment shader", kLineVertex, broken, ""},
        Broken{"geometry shader", kLineVertex, kLineFragment, broken}}) {
    const std::string log = capturedStderr([&] {
      EXPECT_EQ(errorOf([&] { program.build("broken", c.vertex, c.fragment, c.geometry); }),
                ShaderProgram::kCompileError)
          << c.stage;
    });
    // The define line is the one SetUp put into the program. It appears in each stage's log, so
    // the log shows the source as the compiler got it and not as it was passed in.
    const std::string head = std::string("Error while compiling ") + c.stage +
                             " \"broken\":\n#version 330 core\n#define LINE_SCALE 1.0\nvoid main() { nonsense; }\n" +
                             "\n\nError: \n";
    EXPECT_EQ(log.rfind(head, 0), 0u) << log;
    // More than one character has to follow the heading, so a lone newline does not count as a
    // compiler's log.
    EXPECT_GT(log.size(), head.size() + 1) << "the compiler's log follows: " << log;
    EXPECT_EQ(log.back(), '\n') << log;
  }

  // A vertex stage without an entry point compiles, and then does not link.
  const std::string linkLog = capturedStderr([&] {
    EXPECT_EQ(errorOf([&] { program.build("mismatch", "#version 330 core\nvoid helper() {}\n", kLineFragment); }),
              ShaderProgram::kLinkError);
  });
  EXPECT_EQ(linkLog.rfind("Linker error (mismatch): \n", 0), 0u) << linkLog;
  // After the failed builds the program holds no GL program.
  EXPECT_EQ(program.program(), 0u);
  // An empty fragment source is not an error that throws: build() just returns false.
  EXPECT_FALSE(program.build("half", kLineVertex, ""));

  buildLines();
  EXPECT_NE(program.program(), 0u);
  program.use();
  const float points[6] = {0, 0, 1, 1, 0, 1};
  // Six floats with two per point make three points. The second upload reads only the first three
  // floats, as one point of three.
  program.uploadBuffer("position", 6, 2, points);
  ASSERT_EQ(program.buffers().size(), 1u);
  // The buffer's GL name is kept so that the second upload under the same name can be shown to
  // refill it and not create another.
  const uint32_t buffer = program.buffers().at("position").buffer;
  program.uploadBuffer("position", 3, 3, points);
  EXPECT_EQ(program.buffers().at("position").buffer, buffer) << "reused";
  EXPECT_EQ(program.buffers().at("position").count, 3u);
  EXPECT_EQ(program.buffers().at("position").dimension, 3);

  // An attribute that the program does not have gives a warning with the program's name, and no
  // buffer is recorded for it, so the count stays at one.
  const std::string warning = capturedStderr([&] { program.uploadBuffer("unused", 6, 2, points); });
  EXPECT_EQ(warning, "lines: warning: did not find attrib unused\n");
  EXPECT_EQ(program.buffers().size(), 1u);
  // A missing uniform gives -1, a location that GL's uniform calls silently ignore, so drawing can
  // go on after the warning.
  EXPECT_EQ(capturedStderr([&] { EXPECT_EQ(program.uniformLocation("nothing"), -1); }),
            "lines: warning: did not find uniform nothing\n");

  // TearDown calls release() again on the program emptied here, so a second call has to do no
  // harm.
  program.release();
  EXPECT_EQ(program.program(), 0u);
  EXPECT_EQ(program.vertexArray(), 0u);
  EXPECT_TRUE(program.buffers().empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
