// The GL target: each flush uploads the changed part of the layer into a texture and blends it,
// premultiplied, over the framebuffer that is current at that moment.
#include <epoxy/gl.h>

#include <cstdio>

#include "vg/Context.h"

namespace {

// Needs no vertex buffer: gl_VertexID 0 to 3 gives the corners (0,0), (1,0), (0,1), (1,1) of a
// strip. Clip space has y up, so y is flipped for the position but not for the texture, whose row
// 0 is the layer's top. With uSize 200 x 100, the point (50, 25) gets texture position (0.25,
// 0.25) and clip position (-0.5, 0.5).
const char* const kVertexShader = R"(#version 330 core
uniform vec4 uRect;  // x0, y0, x1, y1 in framebuffer pixels, y down
uniform vec2 uSize;  // framebuffer size
out vec2 vUV;
void main()
{
  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  vec2 p = mix(uRect.xy, uRect.zw, corner);
  vUV = p / uSize;
  gl_Position = vec4(p.x / uSize.x * 2.0 - 1.0, 1.0 - p.y / uSize.y * 2.0, 0.0, 1.0);
}
)";

// Passes the premultiplied texel on unchanged; the blend function in draw() does the compositing.
const char* const kFragmentShader = R"(#version 330 core
uniform sampler2D uLayer;
in vec2 vUV;
out vec4 outColor;
void main()
{
  outColor = texture(uLayer, vUV);
}
)";

// Returns 0 on failure, after printing the driver's log and deleting the shader, so the caller has
// nothing to free for it.
GLuint compile(GLenum type, const char* source)
{
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
    std::fprintf(stderr, "vg: shader compilation failed: %s\n", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Owns the program, vertex array and texture. init() must succeed before composite() is called,
// and the GL context must be current for both and for destruction.
class GLCompositor : public vg::Compositor {
public:
  bool init()
  {
    // Without a current context there is no GL version to read.
    const GLubyte* version = glGetString(GL_VERSION);
    // epoxy encodes the version as ten times major plus minor, so 33 is GL 3.3, which the shaders'
    // "#version 330 core" requires.
    if (!version || epoxy_gl_version() < 33)
      return false;
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    // One shader may have compiled although the other failed, so each is checked before deletion.
    if (!vs || !fs) {
      if (vs)
        glDeleteShader(vs);
      if (fs)
        glDeleteShader(fs);
      return false;
    }
    m_program = glCreateProgram();
    glAttachShader(m_program, vs);
    glAttachShader(m_program, fs);
    glLinkProgram(m_program);
    // Shaders attached to a program are only flagged for deletion here and go away with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(m_program);
      // Zeroed so that the destructor doesn't delete the program again.
      m_program = 0;
      return false;
    }
    m_rectLocation = glGetUniformLocation(m_program, "uRect");
    m_sizeLocation = glGetUniformLocation(m_program, "uSize");
    m_layerLocation = glGetUniformLocation(m_program, "uLayer");
    // A core profile refuses to draw without a bound vertex array, even though this one has no
    // attributes.
    glGenVertexArrays(1, &m_vertexArray);
    glGenTextures(1, &m_texture);
    return true;
  }

  // Names are 0 until created, so an object whose init() failed for want of a context makes no GL
  // calls here.
  ~GLCompositor() override
  {
    if (m_texture)
      glDeleteTextures(1, &m_texture);
    if (m_vertexArray)
      glDeleteVertexArrays(1, &m_vertexArray);
    if (m_program)
      glDeleteProgram(m_program);
  }

  void composite(const unsigned char* data, int stride, int width, int height, const vg::PixelRect& r) override
  {
    // What we change, to hand it back as we found it.
    SavedState saved;
    upload(data, stride, width, height, r);
    draw(width, height, r);
    saved.restore();
  }

  // There is no CPU-side image to expose, so vgImagePixels returns null and vgReadPixel false for
  // this target.
  uint32_t* pixels(int*, int*, int*) override { return nullptr; }

private:
  /// The GL state that a composite changes.
  struct SavedState {
    SavedState();
    void restore() const;

    // `texture` is the 2D binding of unit 0, whichever unit was active; `activeTexture` remembers
    // that unit.
    GLint viewport[4], program, vertexArray, activeTexture, texture, alignment, rowLength, skipPixels, skipRows;
    GLint unpackBuffer, blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha;
    GLboolean blend, scissor, depth, stencil, cull;
  };

  /// Copies the region of the layer into the texture, (re)allocating it at the layer's size.
  void upload(const unsigned char* data, int stride, int width, int height, const vg::PixelRect& r);
  /// Blends the region of the texture, premultiplied, over the framebuffer.
  void draw(int width, int height, const vg::PixelRect& r);

  GLuint m_program = 0, m_vertexArray = 0, m_texture = 0;
  GLint m_rectLocation = -1, m_sizeLocation = -1, m_layerLocation = -1;
  // Size of the texture's storage. Starting at 0 makes the first upload allocate it.
  int m_width = 0, m_height = 0;
};

// Besides reading state, this leaves unit 0 active, which upload() and draw() rely on.
GLCompositor::SavedState::SavedState()
{
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  // The texture binding is read on the unit the composite uses.
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
  glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
  glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
  glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
  blend = glIsEnabled(GL_BLEND), scissor = glIsEnabled(GL_SCISSOR_TEST);
  depth = glIsEnabled(GL_DEPTH_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
  cull = glIsEnabled(GL_CULL_FACE);
}

void GLCompositor::SavedState::restore() const
{
  glBindVertexArray(vertexArray);
  glUseProgram(program);
  glBlendFuncSeparate(blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha);
  auto setEnabled = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
  setEnabled(GL_BLEND, blend);
  setEnabled(GL_SCISSOR_TEST, scissor);
  setEnabled(GL_DEPTH_TEST, depth);
  setEnabled(GL_STENCIL_TEST, stencil);
  setEnabled(GL_CULL_FACE, cull);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
  // Must come before the active unit is put back, because the saved binding belongs to unit 0,
  // which is still active here.
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glActiveTexture(static_cast<GLenum>(activeTexture));
}

void GLCompositor::upload(const unsigned char* data, int stride, int width, int height, const vg::PixelRect& r)
{
  glBindTexture(GL_TEXTURE_2D, m_texture);
  // With an unpack buffer bound, GL would take `data` as an offset into that buffer instead of a
  // memory address.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (width != m_width || height != m_height) {
    // Allocates storage without contents. Texels outside the region stay undefined, which does no
    // harm because draw() samples only the region just uploaded.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete. Nearest sampling fits because texels and framebuffer pixels match one to one.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_width = width;
    m_height = height;
  }
  // cairo's ARGB32 words are B, G, R, A bytes on this little-endian machine.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
  // `data` points at the layer's first pixel, so the skips move the read to the region's corner.
  // With stride 800, rows are 200 pixels long, and a region starting at (10, 5) is read from pixel
  // 5 * 200 + 10 = 1010.
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.x0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, r.y0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, GL_BGRA, GL_UNSIGNED_BYTE, data);
}

void GLCompositor::draw(int width, int height, const vg::PixelRect& r)
{
  // Covers the framebuffer at the layer's size, so the rectangle's pixel coordinates land on
  // matching pixels.
  glViewport(0, 0, width, height);
  // These tests may be left enabled by other drawing and could discard parts of the quad.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // The colour already includes its alpha, so the source factor is one: half-transparent white is
  // stored as 0.5, and over 0.2 it gives 0.5 + 0.2 * 0.5 = 0.6.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(m_program);
  glUniform4f(m_rectLocation, float(r.x0), float(r.y0), float(r.x1), float(r.y1));
  glUniform2f(m_sizeLocation, float(width), float(height));
  // The sampler takes a texture unit number, not a texture name; upload() bound the texture on
  // unit 0.
  glUniform1i(m_layerLocation, 0);
  glBindVertexArray(m_vertexArray);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

// Needs a current GL context and returns null if init() fails. The layer isn't created here but by
// ensureLayer when a frame begins.
NVGcontext* nvgCreateGL3(int /*flags*/)
{
  auto compositor = std::make_unique<GLCompositor>();
  if (!compositor->init())
    return nullptr;
  return new NVGcontext(std::move(compositor));
}

// The GL context must still be current, since deleting the compositor deletes its GL objects. Null
// is accepted.
void nvgDeleteGL3(NVGcontext* ctx) { delete ctx; }
