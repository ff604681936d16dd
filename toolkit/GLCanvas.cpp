/*
 * Lets a widget draw raw OpenGL in the middle of a frame of vector drawing, and builds and feeds
 * the shader programs for such drawing. A canvas first flushes the pending vector commands, then
 * saves the GL state, narrows viewport and scissor, clears when asked and runs its hook; the saved
 * state's destructor puts things back, and children and frame are queued on top. A shader program
 * is built, bound with use, fed with buffers and drawn in that order, because attribute settings
 * land in whichever vertex array is bound, and it ends with release.
 */
#include "toolkit/GLCanvas.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "toolkit/Screen.h"
#include "vg/VG.h"

namespace gui {

namespace {

/// Switches read and put back as they were found.
constexpr std::array<GLenum, 7> kSwitches{GL_BLEND,     GL_SCISSOR_TEST,       GL_DEPTH_TEST,      GL_STENCIL_TEST,
                                          GL_CULL_FACE, GL_RASTERIZER_DISCARD, GL_FRAMEBUFFER_SRGB};
/// Single values read and put back as they were found, in this order.
constexpr std::array<GLenum, 12> kValues{
    GL_BLEND_SRC_RGB,      GL_BLEND_DST_RGB,        GL_BLEND_SRC_ALPHA,          GL_BLEND_DST_ALPHA,
    GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA, GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER_BINDING,
    GL_CURRENT_PROGRAM,    GL_VERTEX_ARRAY_BINDING, GL_ARRAY_BUFFER_BINDING,     GL_ACTIVE_TEXTURE};

/// The GL state that the canvas sets up for its hook, plus the state that the drawing layer's
/// composite uses as it finds it (target framebuffer, colour mask, blend equation, the sampler of
/// unit 0, polygon mode): whatever the hook leaves there would otherwise spoil the rest of the frame.
class SavedGLState {
public:
  // The sampler query answers for the active texture unit, so unit 0 is made active just for it.
  // The caller's unit must already be in m_values by then, which is why the single values are read
  // first.
  SavedGLState()
  {
    for (std::size_t i = 0; i < kSwitches.size(); ++i)
      m_switches[i] = glIsEnabled(kSwitches[i]);
    for (std::size_t i = 0; i < kValues.size(); ++i)
      glGetIntegerv(kValues[i], &m_values[i]);
    glGetIntegerv(GL_VIEWPORT, m_viewport.data());
    glGetIntegerv(GL_SCISSOR_BOX, m_scissor.data());
    glGetIntegerv(GL_POLYGON_MODE, m_polygonMode.data());
    glGetFloatv(GL_COLOR_CLEAR_VALUE, m_clearColor.data());
    glGetBooleanv(GL_COLOR_WRITEMASK, m_colorMask.data());
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_SAMPLER_BINDING, &m_sampler);
    glActiveTexture(static_cast<GLenum>(value(GL_ACTIVE_TEXTURE)));
  }

  ~SavedGLState()
  {
    for (std::size_t i = 0; i < kSwitches.size(); ++i)
      m_switches[i] ? glEnable(kSwitches[i]) : glDisable(kSwitches[i]);
    glBlendFuncSeparate(enumAt(GL_BLEND_SRC_RGB), enumAt(GL_BLEND_DST_RGB), enumAt(GL_BLEND_SRC_ALPHA),
                        enumAt(GL_BLEND_DST_ALPHA));
    glBlendEquationSeparate(enumAt(GL_BLEND_EQUATION_RGB), enumAt(GL_BLEND_EQUATION_ALPHA));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, nameAt(GL_DRAW_FRAMEBUFFER_BINDING));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, nameAt(GL_READ_FRAMEBUFFER_BINDING));
    glUseProgram(nameAt(GL_CURRENT_PROGRAM));
    // The element buffer binding belongs to the vertex array object and returns with it; the array
    // buffer binding does not, so it is put back on its own.
    glBindVertexArray(nameAt(GL_VERTEX_ARRAY_BINDING));
    glBindBuffer(GL_ARRAY_BUFFER, nameAt(GL_ARRAY_BUFFER_BINDING));
    // This call names its unit, so unit 0 need not be active here as it had to be for the query.
    glBindSampler(0, static_cast<GLuint>(m_sampler));
    glActiveTexture(enumAt(GL_ACTIVE_TEXTURE));
    glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    glScissor(m_scissor[0], m_scissor[1], m_scissor[2], m_scissor[3]);
    // Core profiles accept the mode only for both faces together, so the first value read serves
    // for both.
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(m_polygonMode[0]));
    glClearColor(m_clearColor[0], m_clearColor[1], m_clearColor[2], m_clearColor[3]);
    glColorMask(m_colorMask[0], m_colorMask[1], m_colorMask[2], m_colorMask[3]);
  }

  SavedGLState(const SavedGLState&) = delete;
  SavedGLState& operator=(const SavedGLState&) = delete;

private:
  // The position of query in kValues is also its index in m_values: GL_BLEND_DST_RGB is entry 1 of
  // both. The query must be in that list, since a missing one would give an index one past the
  // end.
  GLint value(GLenum query) const
  {
    return m_values[static_cast<std::size_t>(std::find(kValues.begin(), kValues.end(), query) - kValues.begin())];
  }
  GLenum enumAt(GLenum query) const { return static_cast<GLenum>(value(query)); }
  GLuint nameAt(GLenum query) const { return static_cast<GLuint>(value(query)); }

  std::array<GLboolean, kSwitches.size()> m_switches{};
  std::array<GLint, kValues.size()> m_values{};
  std::array<GLint, 4> m_viewport{}, m_scissor{};
  // Two entries, because GL may answer with one mode for front faces and one for back faces.
  std::array<GLint, 2> m_polygonMode{};
  std::array<GLfloat, 4> m_clearColor{};
  std::array<GLboolean, 4> m_colorMask{};
  GLint m_sampler = 0;
};

} // namespace

// ---- Canvas -----------------------------------------------------------------------------------

GLCanvas::GLCanvas(Widget* parent) : Widget(parent) { setSize({250, 250}); }

void GLCanvas::draw(NVGcontext* ctx)
{
  // Looked up before the flush, so a canvas outside a screen throws with nothing drawn yet.
  const Screen* screen = findScreen();
  // What the drawing layer holds so far reaches the framebuffer first, so the GL drawing covers it.
  nvgFlush(ctx);
  // An image target has pixels and no GL framebuffer.
  if (!vgImagePixels(ctx, nullptr, nullptr, nullptr))
    renderInFramebuffer(*screen);
  // These reach the framebuffer with the next flush, over the GL drawing.
  Widget::draw(ctx);
  // The frame reads its radius and colour from the theme, so a canvas without a theme gets none.
  if (m_drawBorder && theme())
    drawBorderFrame(ctx);
}

void GLCanvas::renderInFramebuffer(const Screen& screen)
{
  // Each ancestor clips what is drawn inside it to its own rectangle; so does the GL scissor.
  const Vector2i origin = screenPosition();
  // Intersects the canvas with each ancestor in screen coordinates. A canvas at (10, 10) of size
  // (250, 250) in a parent at (0, 0) of size (100, 100) ends with lo (10, 10) and hi (100, 100), a
  // visible part of 90 by 90.
  Vector2i lo = origin, hi = origin + size();
  for (const Widget* w = parent(); w; w = w->parent()) {
    const Vector2i p = w->screenPosition(), q = p + w->size();
    lo = {std::max(lo.x, p.x), std::max(lo.y, p.y)};
    hi = {std::min(hi.x, q.x), std::min(hi.y, q.y)};
  }
  // With nothing visible the hook is not run and no GL state is touched. It also keeps negative
  // sizes away from glScissor, which rejects them.
  if (lo.x >= hi.x || lo.y >= hi.y)
    return;
  // The viewport keeps the full rectangle and only the scissor shrinks, so a partly hidden canvas
  // is cut off rather than squeezed into its visible part.
  const FramebufferRect view = framebufferRect(origin, size(), screen.height(), screen.pixelRatio());
  const FramebufferRect clip = framebufferRect(lo, hi - lo, screen.height(), screen.pixelRatio());

  // Must be constructed before the first GL setting below and live until the function ends: its
  // destructor restores the state after renderGL, also when the hook throws and the stack unwinds.
  const SavedGLState saved;
  glViewport(view.x, view.y, view.width, view.height);
  // The scissor has to be on before the clear, because glClear ignores the viewport and would
  // otherwise wipe the whole framebuffer, including what the rest of the screen has drawn.
  glEnable(GL_SCISSOR_TEST);
  glScissor(clip.x, clip.y, clip.width, clip.height);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (m_clearsBackground) {
    glClearColor(m_backgroundColor.r, m_backgroundColor.g, m_backgroundColor.b, m_backgroundColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  renderGL();
}

void GLCanvas::renderGL() {}

// Flips y, since GL counts from the bottom: at position (10, 20), size (100, 50), screen height
// 600 and ratio 2, y is (600 - 20 - 50) * 2 = 1060 and the result is (20, 1060, 200, 100).
// Fractions are cut off, so 5 at ratio 1.5 gives 7.
GLCanvas::FramebufferRect GLCanvas::framebufferRect(const Vector2i& position, const Vector2i& size,
                                                    int32_t screenHeight, float pixelRatio)
{
  auto px = [pixelRatio](int32_t v) { return static_cast<int32_t>(static_cast<float>(v) * pixelRatio); };
  return {px(position.x), px(screenHeight - position.y - size.y), px(size.x), px(size.y)};
}

void GLCanvas::drawBorderFrame(NVGcontext* ctx)
{
  const auto x = static_cast<float>(position().x), y = static_cast<float>(position().y);
  const auto w = static_cast<float>(width()), h = static_cast<float>(height());
  const auto radius = static_cast<float>(theme()->intAt(kCornerRadiusKey, 0));
  nvgBeginPath(ctx);
  nvgStrokeWidth(ctx, 1.0f);
  // A one-wide stroke reaches half a pixel to each side of its path, so an inset of 0.5 covers
  // exactly the outermost pixel. The second outline, inset by 1, covers 0.5 to 1.5 and thickens
  // the inner edge.
  nvgRoundedRect(ctx, x + 0.5f, y + 0.5f, w - 1, h - 1, radius);
  nvgRoundedRect(ctx, x + 1, y + 1, w - 2, h - 2, radius);
  nvgStrokeColor(ctx, toNvgColor(theme()->colorAt(kBorderColorKey)));
  nvgStroke(ctx);
}

void GLCanvas::saveState(StateSerializer& s) const
{
  Widget::saveState(s);
  s.set("backgroundColor", m_backgroundColor);
  s.set("drawBorder", m_drawBorder);
}

// Reads in the order of saveState and stops at the first failure, so the fields after it are left
// as they are.
bool GLCanvas::loadState(StateSerializer& s)
{
  return Widget::loadState(s) && s.get("backgroundColor", m_backgroundColor) && s.get("drawBorder", m_drawBorder);
}

// ---- Shader program ---------------------------------------------------------------------------

namespace {

constexpr GLsizei kLogSize = 512;

/// Whether a shader or program passed its status query; when not, its information log (at most
/// kLogSize bytes) goes to log.
template <typename GetParameter, typename GetLog>
bool passed(GLuint object, GLenum status, GetParameter getParameter, GetLog getLog, std::string& log)
{
  GLint ok = GL_FALSE;
  getParameter(object, status, &ok);
  if (ok == GL_TRUE)
    return true;
  // The size handed to GL counts the terminating zero, so at most 511 characters of log arrive.
  // Starting from zeros makes the text an empty string if GL writes nothing.
  char text[kLogSize] = {};
  getLog(object, kLogSize, nullptr, text);
  log = text;
  return false;
}

// The default stands for the geometry stage, the one other type that build passes on.
const char* stageName(GLenum type)
{
  switch (type) {
  case GL_VERTEX_SHADER: return "vertex shader";
  case GL_FRAGMENT_SHADER: return "fragment shader";
  default: return "geometry shader";
  }
}

} // namespace

// An entry N with value 4 becomes the line "#define N 4"; an empty map gives an empty text, which
// withDefines takes as nothing to insert.
std::string ShaderProgram::definesText(const std::map<std::string, std::string>& defines)
{
  std::string text;
  for (const auto& [name, value] : defines)
    text += "#define " + name + " " + value + "\n";
  return text;
}

std::string ShaderProgram::withDefines(const std::string& definesText, const std::string& source)
{
  if (definesText.empty())
    return source;
  // The directive is recognised only at the very first character of the source. GLSL wants it
  // ahead of other code, so the defines must not go before it.
  if (source.size() <= 8 || source.compare(0, 8, "#version") != 0)
    return definesText + source;
  // Source "#version 330", "void main(){}" with the define N 4 comes out as "#version 330",
  // "#define N 4", "void main(){}". The last line gains a newline if it had none.
  std::istringstream lines(source);
  std::string line;
  std::getline(lines, line);
  std::string result = line + "\n" + definesText;
  while (std::getline(lines, line))
    result += line + "\n";
  return result;
}

uint32_t ShaderProgram::compileStage(uint32_t type, const std::string& name, const std::string& definesText,
                                     const std::string& source)
{
  // An empty source means the stage is absent: build treats 0 as a missing stage and creates
  // nothing for it.
  if (source.empty())
    return 0;
  const std::string full = withDefines(definesText, source);
  const GLuint shader = glCreateShader(type);
  const char* text = full.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  std::string log;
  // The shader is deleted here because its name has not reached a member yet, so release could not
  // find it. The text printed is the one with the defines in it, so line numbers in the log fit
  // it.
  if (!passed(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, log)) {
    glDeleteShader(shader);
    std::cerr << "Error while compiling " << stageName(type) << " \"" << name << "\":\n"
              << full << "\n\nError: \n"
              << log << "\n"
              << std::flush;
    throw std::runtime_error(kCompileError);
  }
  return shader;
}

bool ShaderProgram::build(const std::string& name, const std::string& vertexSource, const std::string& fragmentSource,
                          const std::string& geometrySource)
{
  // Frees the previous build but keeps m_defines, which the next line still needs.
  release();
  const std::string defines = definesText(m_defines);
  glGenVertexArrays(1, &m_vertexArray);
  m_name = name;
  // Each name goes into its member at once, so if a later stage throws, release can still delete
  // the earlier ones.
  m_vertexShader = compileStage(GL_VERTEX_SHADER, name, defines, vertexSource);
  m_geometryShader = compileStage(GL_GEOMETRY_SHADER, name, defines, geometrySource);
  m_fragmentShader = compileStage(GL_FRAGMENT_SHADER, name, defines, fragmentSource);
  // The vertex array and any stage that did compile stay in their members until release or the
  // next build.
  if (!m_vertexShader || !m_fragmentShader)
    return false;

  m_program = glCreateProgram();
  glAttachShader(m_program, m_vertexShader);
  glAttachShader(m_program, m_fragmentShader);
  if (m_geometryShader)
    glAttachShader(m_program, m_geometryShader);
  glLinkProgram(m_program);
  std::string log;
  if (!passed(m_program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, log)) {
    glDeleteProgram(m_program);
    // Set to 0 so that release does not delete the same program again; the shaders are still held
    // for it.
    m_program = 0;
    std::cerr << "Linker error (" << name << "): \n" << log << "\n" << std::flush;
    throw std::runtime_error(kLinkError);
  }
  return true;
}

void ShaderProgram::use()
{
  glUseProgram(m_program);
  glBindVertexArray(m_vertexArray);
}

// GL also answers -1 for an attribute that is declared but has no effect on the output, since the
// compiler drops it.
int32_t ShaderProgram::attributeLocation(const std::string& attribute) const
{
  const GLint location = glGetAttribLocation(m_program, attribute.c_str());
  if (location == -1)
    std::cerr << m_name << ": warning: did not find attrib " << attribute << "\n" << std::flush;
  return location;
}

int32_t ShaderProgram::uniformLocation(const std::string& uniform) const
{
  const GLint location = glGetUniformLocation(m_program, uniform.c_str());
  if (location == -1)
    std::cerr << m_name << ": warning: did not find uniform " << uniform << "\n" << std::flush;
  return location;
}

void ShaderProgram::uploadBuffer(const std::string& name, uint32_t count, int32_t dimension, const float* data)
{
  const bool indices = name == kIndicesBuffer;
  // The indices buffer has no attribute, so its lookup and the warning are skipped. For other
  // names the check comes before a buffer is created, so an unknown one leaves no record.
  GLint location = 0;
  if (!indices && (location = attributeLocation(name)) < 0)
    return;
  auto it = m_buffers.find(name);
  if (it == m_buffers.end()) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    it = m_buffers.emplace(name, BufferRecord{buffer, GL_FLOAT, dimension, sizeof(float), count, -1}).first;
  } else {
    // The dimension follows the upload too: the attribute is pointed at the data with it.
    it->second.dimension = dimension;
    it->second.componentSize = sizeof(float);
    it->second.count = count;
    it->second.version = -1;
  }
  const GLenum target = indices ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
  glBindBuffer(target, it->second.buffer);
  // The count is in floats, not vertices: 6 floats take 24 bytes. It is widened before the
  // multiplication so that a large count does not overflow 32 bits.
  glBufferData(target, static_cast<GLsizeiptr>(count) * static_cast<GLsizeiptr>(sizeof(float)), data, GL_DYNAMIC_DRAW);
  // Binding the element buffer has already recorded it in the bound vertex array, so nothing is
  // left to set.
  if (indices)
    return;
  const auto index = static_cast<GLuint>(location);
  if (count != 0) {
    // The pointer call captures the buffer now bound to GL_ARRAY_BUFFER, so it must follow the
    // bind above. Stride 0 means tightly packed: 6 floats of dimension 3 are two vertices.
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, dimension, GL_FLOAT, GL_FALSE, 0, nullptr);
  } else {
    glDisableVertexAttribArray(index);
  }
}

void ShaderProgram::drawLineStrip(int32_t n)
{
  // GL reports an error for a negative count, so it is filtered out along with 0. The program and
  // vertex array must be bound by use first.
  if (n > 0)
    glDrawArrays(GL_LINE_STRIP, 0, n);
}

void ShaderProgram::release()
{
  // Touches GL only for what exists, so that a program never built needs no context to release.
  for (const auto& entry : m_buffers)
    glDeleteBuffers(1, &entry.second.buffer);
  m_buffers.clear();
  if (m_vertexArray)
    glDeleteVertexArrays(1, &m_vertexArray);
  // The program goes before its shaders, because GL keeps an attached shader alive until its
  // program lets go of it.
  if (m_program)
    glDeleteProgram(m_program);
  for (GLuint shader : {m_vertexShader, m_fragmentShader, m_geometryShader})
    if (shader)
      glDeleteShader(shader);
  // With every name at 0 and the buffer map empty, a second release does nothing.
  m_vertexArray = m_program = m_vertexShader = m_fragmentShader = m_geometryShader = 0;
}

} // namespace gui
