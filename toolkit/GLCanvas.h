#pragma once
// The GL canvas (a widget that draws with OpenGL inside its rectangle) and the shader program it draws with.
#include <cstdint>
#include <map>
#include <string>

#include "toolkit/Color.h"
#include "toolkit/Widget.h"

namespace gui {

/// A widget inside which a derived class draws with OpenGL (renderGL). At each draw the vector
/// drawing done so far is flushed to the framebuffer; the viewport is then the canvas's rectangle,
/// the scissor the part of it that its ancestors leave visible, blending on (source alpha), and the
/// rectangle is cleared to the background colour when asked. The children and the frame come with
/// the next flush, on top; whatever comes after the canvas lands on top as well. Every GL setting
/// the canvas or its hook changes is put back afterwards, so the hook may leave what it likes.
///
/// A screen drawn into an image has no GL framebuffer: there the canvas draws only its children
/// and frame. Needs the screen's GL context current (as it is while the screen draws).
class GLCanvas : public Widget {
public:
  static constexpr const char* kCornerRadiusKey = "/button/corner-radius";
  static constexpr const char* kBorderColorKey = "/border/dark";

  /// A rectangle in framebuffer pixels, origin at the bottom left, as GL takes it.
  struct FramebufferRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const FramebufferRect& a, const FramebufferRect& b)
    {
      return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
  };

  /// Size (250, 250), grey background, framed, cleared.
  explicit GLCanvas(Widget* parent);

  const Color& backgroundColor() const { return m_backgroundColor; }
  void setBackgroundColor(const Color& color) { m_backgroundColor = color; }
  bool drawBorder() const { return m_drawBorder; }
  void setDrawBorder(bool draw) { m_drawBorder = draw; }
  bool clearsBackground() const { return m_clearsBackground; }
  void setClearsBackground(bool clears) { m_clearsBackground = clears; }

  /// Throws kNoScreenError outside a screen.
  void draw(NVGcontext* ctx) override;
  void saveState(StateSerializer& s) const override;
  bool loadState(StateSerializer& s) override;

  /// The GL drawing, in the viewport of the canvas; nothing here.
  virtual void renderGL();

  /// A rectangle given in screen coordinates (logical pixels, y down) on a screen of the given
  /// height, in framebuffer pixels.
  static FramebufferRect framebufferRect(const Vector2i& position, const Vector2i& size, int32_t screenHeight,
                                         float pixelRatio);

protected:
  /// A one-pixel frame in "/border/dark", just inside the rectangle: outside it the canvas is clipped.
  void drawBorderFrame(NVGcontext* ctx);

private:
  /// Viewport, scissor, blending and the clear around renderGL, on the screen's framebuffer.
  void renderInFramebuffer(const Screen& screen);

  Color m_backgroundColor{128, 255};
  bool m_drawBorder = true;
  bool m_clearsBackground = true;
};

/// One OpenGL program with its vertex, fragment and optional geometry shader, a vertex array and
/// named vertex buffers, fed by name. Every call needs the program's GL context current; the owner
/// calls release (with it current) before destroying the program.
class ShaderProgram {
public:
  static constexpr const char* kCompileError = "Shader compilation failed!";
  static constexpr const char* kLinkError = "Shader linking failed!";
  /// The buffer of this name holds element indices rather than an attribute.
  static constexpr const char* kIndicesBuffer = "indices";

  struct BufferRecord {
    uint32_t buffer = 0;
    uint32_t elementType = 0;
    int32_t dimension = 0;
    uint32_t componentSize = 0;
    uint32_t count = 0;
    int32_t version = -1;
  };

  ShaderProgram() = default;
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  /// Compiles the stages (each with the defines spliced in) and links them; a second build replaces
  /// the first. False when the vertex or fragment source is empty. A stage that does not compile
  /// throws kCompileError, a program that does not link kLinkError (the program is then 0); both
  /// write the compiler's log to standard error first.
  bool build(const std::string& name, const std::string& vertexSource, const std::string& fragmentSource,
             const std::string& geometrySource = "");
  /// Binds the program and its vertex array.
  void use();
  /// The location, or -1 with a warning on standard error.
  int32_t attributeLocation(const std::string& attribute) const;
  int32_t uniformLocation(const std::string& uniform) const;
  /// Loads count floats (vertices times dimension) into the buffer of that name, reused when it
  /// exists, and points the attribute of that name at it (dimension floats a vertex); no count
  /// disables the attribute. An attribute the program does not use gets nothing. The program's
  /// vertex array must be bound (use).
  void uploadBuffer(const std::string& name, uint32_t count, int32_t dimension, const float* data);
  /// Draws the first n vertices as a line strip; nothing for none.
  void drawLineStrip(int32_t n);
  /// Deletes the buffers, the vertex array, the program and the shaders; every name becomes 0.
  void release();

  const std::string& name() const { return m_name; }
  uint32_t program() const { return m_program; }
  uint32_t vertexArray() const { return m_vertexArray; }
  const std::map<std::string, BufferRecord>& buffers() const { return m_buffers; }
  /// Macros defined at the top of every stage of the next build.
  std::map<std::string, std::string>& defines() { return m_defines; }

  /// One "#define name value" line per entry, in name order.
  static std::string definesText(const std::map<std::string, std::string>& defines);
  /// The source with the defines text after its "#version" line, or before it all when it has none.
  static std::string withDefines(const std::string& definesText, const std::string& source);

private:
  /// The compiled stage, or 0 for an empty source; throws kCompileError.
  static uint32_t compileStage(uint32_t type, const std::string& name, const std::string& definesText,
                               const std::string& source);

  std::string m_name;
  uint32_t m_vertexShader = 0, m_fragmentShader = 0, m_geometryShader = 0, m_program = 0;
  uint32_t m_vertexArray = 0;
  std::map<std::string, BufferRecord> m_buffers;
  std::map<std::string, std::string> m_defines;
};

} // namespace gui
