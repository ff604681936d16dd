// The GL back end: compositing into the current framebuffer (run under a virtual X server; the
// tests skip themselves where no display is found).
#include <epoxy/gl.h>

#include <GLFW/glfw3.h>

#include "tests/support/HiddenWindow.h"
#include "tests/vg/VGTestUtil.h"

using namespace vgtest;

namespace {

class VGGL : public ::testing::Test {
protected:
  // One hidden window and GL context for the suite, kept to the end of the process: starting the
  // windowing library is slow.
  static void SetUpTestSuite()
  {
    s_window = testsupport::makeHiddenWindow(
        64, 64, {{GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE}, {GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE}});
  }

  void SetUp() override
  {
    if (!s_window)
      GTEST_SKIP() << "no display with GL 3.3";
    glfwMakeContextCurrent(s_window);
  }

  void TearDown() override
  {
    if (m_framebuffer) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &m_framebuffer);
      glDeleteRenderbuffers(1, &m_renderbuffer);
    }
  }

  /// Binds an offscreen framebuffer of the given size and clears it.
  void bindFramebuffer(int width, int height, NVGcolor clear)
  {
    m_height = height;
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffer);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, width, height);
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  /// A pixel, with y counted from the top as the drawing layer counts it.
  Pixel at(int x, int y)
  {
    unsigned char p[4] = {};
    glReadPixels(x, m_height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }

  void rect(NVGcontext* ctx, float x, float y, float w, float h, NVGcolor c)
  {
    nvgBeginPath(ctx);
    nvgRect(ctx, x, y, w, h);
    nvgFillColor(ctx, c);
    nvgFill(ctx);
  }

  static void expectPixel(Pixel got, Pixel expected, const char* where)
  {
    EXPECT_NEAR(got.r, expected.r, 1) << where;
    EXPECT_NEAR(got.g, expected.g, 1) << where;
    EXPECT_NEAR(got.b, expected.b, 1) << where;
    EXPECT_NEAR(got.a, expected.a, 1) << where;
  }

  static inline GLFWwindow* s_window = nullptr;
  GLuint m_framebuffer = 0, m_renderbuffer = 0;
  int m_height = 0;
};

TEST_F(VGGL, FlushesCompositeInOrderWithGLDrawingBetween)
{
  bindFramebuffer(200, 100, kBlue);
  NVGcontext* ctx = nvgCreateGL3(NVG_ANTIALIAS | NVG_STENCIL_STROKES);
  ASSERT_NE(ctx, nullptr);
  nvgBeginFrame(ctx, 200, 100, 1);
  rect(ctx, 0, 0, 100, 100, kRed);
  nvgFlush(ctx);
  // GL drawing between flushes, as a GL canvas does: green over x 50..150.
  glEnable(GL_SCISSOR_TEST);
  glScissor(50, 0, 100, 100);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  rect(ctx, 120, 0, 80, 50, {1, 1, 1, 0.5f});
  nvgEndFrame(ctx);
  expectPixel(at(25, 50), {255, 0, 0, 255}, "vector drawing before the flush");
  expectPixel(at(75, 50), {0, 255, 0, 255}, "GL drawing over it");
  expectPixel(at(130, 25), {128, 255, 128, 255}, "translucent white over the GL drawing");
  expectPixel(at(175, 25), {128, 128, 255, 255}, "translucent white over the clear colour");
  expectPixel(at(175, 75), {0, 0, 255, 255}, "untouched");
  nvgDeleteGL3(ctx);
}

TEST_F(VGGL, PixelRatioAndPremultipliedEdges)
{
  bindFramebuffer(200, 200, kBlack);
  NVGcontext* ctx = nvgCreateGL3(0);
  ASSERT_NE(ctx, nullptr);
  nvgBeginFrame(ctx, 100, 100, 2);
  rect(ctx, 10, 10, 20, 20, kRed);
  rect(ctx, 50.25f, 10, 20, 20, kWhite); // a quarter-covered column of device pixels at x 100
  nvgEndFrame(ctx);
  expectPixel(at(20, 20), {255, 0, 0, 255}, "inside");
  expectPixel(at(59, 59), {255, 0, 0, 255}, "last pixel");
  expectPixel(at(60, 60), {0, 0, 0, 255}, "outside");
  expectPixel(at(19, 20), {0, 0, 0, 255}, "outside");
  expectPixel(at(100, 30), {128, 128, 128, 255}, "half covered");
  nvgDeleteGL3(ctx);
}

TEST_F(VGGL, LeavesTheCallersStateAndSurvivesResizes)
{
  bindFramebuffer(100, 100, kBlack);
  NVGcontext* ctx = nvgCreateGL3(0);
  ASSERT_NE(ctx, nullptr);
  // A second context in the same GL context has its own program and texture.
  NVGcontext* other = nvgCreateGL3(0);
  ASSERT_NE(other, nullptr);
  glViewport(10, 20, 30, 40);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 5, 5);
  for (int size : {50, 100, 80}) {
    nvgBeginFrame(ctx, static_cast<float>(size), static_cast<float>(size), 1);
    rect(ctx, 0, 0, 10, 10, kRed);
    nvgEndFrame(ctx);
  }
  GLint viewport[4], src, dst;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
  EXPECT_EQ(viewport[0], 10);
  EXPECT_EQ(viewport[3], 40);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  glDisable(GL_SCISSOR_TEST);
  // Drawn in the 80 x 80 frame's top-left corner, with the viewport put back.
  expectPixel(at(5, 5), {255, 0, 0, 255}, "drawn");
  expectPixel(at(15, 5), {0, 0, 0, 255}, "outside");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  nvgDeleteGL3(other);
  nvgDeleteGL3(ctx);
}

TEST_F(VGGL, NoContextWithoutCurrentGL)
{
  glfwMakeContextCurrent(nullptr);
  EXPECT_EQ(nvgCreateGL3(0), nullptr);
  glfwMakeContextCurrent(s_window);
}

} // namespace
