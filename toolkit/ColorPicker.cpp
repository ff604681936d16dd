#include "toolkit/ColorPicker.h"

#include <algorithm>
#include <cmath>

#include <Eigen/QR>

#include "toolkit/Behaviour.h"
#include "toolkit/Layouts.h"
#include "toolkit/Windows.h"
#include "vg/VG.h"

namespace gui {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

/// The ring's radii and the triangle's corners (white a, black b, pure hue c), in the wheel's
/// coordinates around its centre, before the triangle turns with the hue.
struct WheelGeometry {
  float cx, cy, outer, inner;
  float ax, ay, bx, by, cornerX;

  explicit WheelGeometry(const Widget& w)
  {
    const auto width = static_cast<float>(w.width()), height = static_cast<float>(w.height());
    cx = static_cast<float>(w.position().x) + width / 2;
    cy = static_cast<float>(w.position().y) + height / 2;
    outer = std::min(width, height) / 2 - 5;
    inner = 0.75f * outer;
    const float r = inner - 6;
    ax = r * std::cos(kTwoPi / 3);
    ay = r * std::sin(kTwoPi / 3);
    bx = r * std::cos(-kTwoPi / 3);
    by = r * std::sin(-kTwoPi / 3);
    cornerX = r;
  }
};

/// The least-squares weights of a colour on the 8-bit grid come out up to about 1e-4 (in box
/// units) either side of the whole number they stand for; truncating would show one less for most
/// colours, and an edit of another box would then move the colour.
constexpr float kBoxNoise = 1e-3f;

/// What a box that holds 0 to 255 shows for a number: truncated toward zero, past the float noise of
/// the weights; NaN as 0.
int32_t truncatedByte(float v)
{
  v += kBoxNoise;
  return v >= 0 ? (v < 255 ? static_cast<int32_t>(v) : 255) : 0;
}

} // namespace

// ---- Colour wheel -----------------------------------------------------------------------------

ColorWheel::ColorWheel(Widget* parent, const Color& color) : Widget(parent) { setFromColor(color); }

Color ColorWheel::hueToRgb(float hue)
{
  if (hue < 0)
    hue += 1;
  const float sixths = 6 * hue;
  // Far outside the wheel's turns (or NaN) there is no sector to convert into.
  if (!(std::fabs(sixths) < 1e6f))
    return {0.0f, 0.0f, 0.0f, 1.0f};
  const auto i = static_cast<int>(sixths);
  const float f = sixths - static_cast<float>(i);
  switch (i % 6) {
  case 0: return {1.0f, f, 0.0f, 1.0f};
  case 1: return {1 - f, 1.0f, 0.0f, 1.0f};
  case 2: return {0.0f, 1.0f, f, 1.0f};
  case 3: return {0.0f, 1 - f, 1.0f, 1.0f};
  case 4: return {f, 0.0f, 1.0f, 1.0f};
  case 5: return {1.0f, 0.0f, 1 - f, 1.0f};
  default: return {0.0f, 0.0f, 0.0f, 1.0f};
  }
}

Color ColorWheel::currentColor() const
{
  const Color p = hueToRgb(m_hue);
  const float pure = 1 - m_white - m_black;
  return {p.r * pure + m_white, p.g * pure + m_white, p.b * pure + m_white, 1.0f};
}

void ColorWheel::setFromColor(const Color& color)
{
  const float r = color.r, g = color.g, b = color.b;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  if (mx == mn) {
    const float l = (mx + mn) / 2;
    m_black = 1 - l;
    m_white = l;
    return;
  }
  const float d = mx - mn;
  float h;
  if (mx == r)
    h = (g - b) / d + (g < b ? 6.0f : 0.0f);
  else if (mx == g)
    h = (b - r) / d + 2;
  else
    h = (r - g) / d + 4;
  m_hue = h / 6;

  // The least-squares mix u P + v black + w white of the colour, its weights summing to 1.
  const Color p = hueToRgb(m_hue);
  Eigen::Matrix<float, 4, 3> mix;
  mix << p.r, 0, 1, p.g, 0, 1, p.b, 0, 1, 1, 1, 1;
  const Eigen::Vector3f weights = mix.colPivHouseholderQr().solve(Eigen::Vector4f(r, g, b, 1));
  m_black = weights(1);
  m_white = weights(2);
}

void ColorWheel::setHwb(float hue, float white, float black)
{
  m_hue = hue;
  m_white = white;
  m_black = black;
}

ColorWheel::WheelRegion ColorWheel::pick(const Vector2i& p, WheelRegion regions)
{
  const WheelGeometry g(*this);
  const float qx = static_cast<float>(p.x) - g.cx, qy = static_cast<float>(p.y) - g.cy;
  const float m = std::sqrt(qx * qx + qy * qy);

  if ((regions & Ring) && ((m >= g.inner && m <= g.outer) || regions == Ring)) {
    // Turns from -0.25 to 0.75, counted clockwise from the right. The centre has no direction: a
    // drag through it keeps the hue.
    if (qx != 0 || qy != 0) {
      m_hue = std::atan2(qy, qx) / kTwoPi;
      if (m_hue < -0.25f)
        m_hue += 1;
    }
    if (m_colorHandler)
      m_colorHandler(currentColor());
    return Ring;
  }

  // The point's barycentric weights in the turned triangle: q - c = l0 (a - c) + l1 (b - c).
  const float cs = std::cos(m_hue * kTwoPi), sn = std::sin(m_hue * kTwoPi);
  auto turned = [&](float x, float y) { return Eigen::Vector2f(x * cs - y * sn, x * sn + y * cs); };
  const Eigen::Vector2f a = turned(g.ax, g.ay), b = turned(g.bx, g.by), c = turned(g.cornerX, 0);
  Eigen::Matrix2f edges;
  edges.col(0) = a - c;
  edges.col(1) = b - c;
  const Eigen::Vector2f l = edges.colPivHouseholderQr().solve(Eigen::Vector2f(qx, qy) - c);
  float l0 = l(0), l1 = l(1), l2 = 1 - l0 - l1;
  const auto within = [](float v) { return v >= 0 && v <= 1; };
  const bool inside = within(l0) && within(l1) && within(l2);

  if ((regions & Triangle) && (inside || regions == Triangle)) {
    l0 = std::clamp(l0, 0.0f, 1.0f);
    l1 = std::clamp(l1, 0.0f, 1.0f);
    l2 = std::clamp(l2, 0.0f, 1.0f);
    const float sum = l0 + l1 + l2;
    m_white = l0 / sum;
    m_black = l1 / sum;
    if (m_colorHandler)
      m_colorHandler(currentColor());
    return Triangle;
  }
  return Nowhere;
}

bool ColorWheel::handleMouseButton(const Vector2i& p, int button, bool down, int modifiers)
{
  const ObjectRef<ColorWheel> keep(this);
  const Click click = dispatchClick(*this, p, button, down, modifiers, m_activeRegion != Nowhere);
  if (click == Click::Ignored)
    return false;
  if (click == Click::Press) {
    m_activeRegion = pick(p, RingAndTriangle);
    return m_activeRegion != Nowhere;
  }
  m_activeRegion = Nowhere;
  return true;
}

bool ColorWheel::handleMouseDrag(const Vector2i& p, const Vector2i&, int, int)
{
  const ObjectRef<ColorWheel> keep(this);
  return m_activeRegion != Nowhere && capturesPointer(*this) && pick(p, m_activeRegion) != Nowhere;
}

void ColorWheel::draw(NVGcontext* ctx)
{
  Widget::draw(ctx);
  if (!visible())
    return;
  const WheelGeometry g(*this);
  const float r0 = g.inner, r1 = g.outer, mid = (r0 + r1) / 2, e = 0.5f / r1;
  nvgSave(ctx);

  // Six sectors, each a little wider than its sixth so that no seam shows between them.
  for (int i = 0; i < 6; ++i) {
    const float a0 = static_cast<float>(i) / 6 * kTwoPi - e, a1 = static_cast<float>(i + 1) / 6 * kTwoPi + e;
    nvgBeginPath(ctx);
    nvgArc(ctx, g.cx, g.cy, r0, a0, a1, NVG_CW);
    nvgArc(ctx, g.cx, g.cy, r1, a1, a0, NVG_CCW);
    nvgClosePath(ctx);
    nvgFillPaint(ctx, nvgLinearGradient(ctx, g.cx + std::cos(a0) * mid, g.cy + std::sin(a0) * mid,
                                        g.cx + std::cos(a1) * mid, g.cy + std::sin(a1) * mid,
                                        nvgHSLA(a0 / kTwoPi, 1, 0.55f, 255), nvgHSLA(a1 / kTwoPi, 1, 0.55f, 255)));
    nvgFill(ctx);
  }
  nvgBeginPath(ctx);
  nvgCircle(ctx, g.cx, g.cy, r0 - 0.5f);
  nvgCircle(ctx, g.cx, g.cy, r1 + 0.5f);
  nvgStrokeColor(ctx, nvgRGBA(0, 0, 0, 64));
  nvgStrokeWidth(ctx, 1);
  nvgStroke(ctx);

  nvgSave(ctx);
  nvgTranslate(ctx, g.cx, g.cy);
  nvgRotate(ctx, m_hue * kTwoPi);

  // The hue marker across the ring, with a soft shadow around it.
  const float u = std::min(std::max(r1 / 50, 1.5f), 4.0f);
  nvgStrokeWidth(ctx, u);
  nvgBeginPath(ctx);
  nvgRect(ctx, r0 - 1, -2 * u, r1 - r0 + 2, 4 * u);
  nvgStrokeColor(ctx, nvgRGBA(255, 255, 255, 192));
  nvgStroke(ctx);
  const NVGpaint shadow =
      nvgBoxGradient(ctx, r0 - 3, -5, r1 - r0 + 6, 10, 2, 4, nvgRGBA(0, 0, 0, 128), nvgRGBA(0, 0, 0, 0));
  nvgBeginPath(ctx);
  nvgRect(ctx, r0 - 12, -14, r1 - r0 + 24, 28);
  nvgRect(ctx, r0 - 2, -4, r1 - r0 + 4, 8);
  nvgPathWinding(ctx, NVG_HOLE);
  nvgFillPaint(ctx, shadow);
  nvgFill(ctx);

  // The triangle: from the pure hue to white, darkened toward black.
  nvgBeginPath(ctx);
  nvgMoveTo(ctx, g.cornerX, 0);
  nvgLineTo(ctx, g.ax, g.ay);
  nvgLineTo(ctx, g.bx, g.by);
  nvgClosePath(ctx);
  nvgFillPaint(
      ctx, nvgLinearGradient(ctx, g.cornerX, 0, g.ax, g.ay, nvgHSLA(m_hue, 1, 0.5f, 255), nvgRGBA(255, 255, 255, 255)));
  nvgFill(ctx);
  nvgFillPaint(ctx, nvgLinearGradient(ctx, (g.cornerX + g.ax) * 0.5f, g.ay * 0.5f, g.bx, g.by, nvgRGBA(0, 0, 0, 0),
                                      nvgRGBA(0, 0, 0, 255)));
  nvgFill(ctx);
  nvgStrokeColor(ctx, nvgRGBA(0, 0, 0, 64));
  nvgStroke(ctx);

  // The selector where the weights put the colour.
  const float pure = 1 - m_white - m_black;
  const float sx = g.cornerX * pure + g.ax * m_white + g.bx * m_black;
  const float sy = g.ay * m_white + g.by * m_black;
  nvgStrokeWidth(ctx, u);
  nvgBeginPath(ctx);
  nvgCircle(ctx, sx, sy, 2 * u);
  nvgStrokeColor(ctx, nvgRGBA(255, 255, 255, 192));
  nvgStroke(ctx);

  nvgRestore(ctx);
  nvgRestore(ctx);
}

void ColorWheel::saveState(StateSerializer& s) const
{
  Widget::saveState(s);
  s.set("hue", m_hue);
  s.set("white", m_white);
  s.set("black", m_black);
}

bool ColorWheel::loadState(StateSerializer& s)
{
  return Widget::loadState(s) && s.get("hue", m_hue) && s.get("white", m_white) && s.get("black", m_black);
}

// ---- Colour picker ----------------------------------------------------------------------------

ColorPicker::ColorPicker(Widget* parent, const Color& color) : PopupButton(parent, "")
{
  Popup* p = popup();
  p->setLayout(new GridLayout(LayoutAxis::Horizontal, 1, 3, 3));
  m_opacitySlider = new OpacityControl(p);
  m_opacitySlider->setRange({0.0f, 1.0f});
  m_opacitySlider->setTooltip("Opacity");
  m_opacitySlider->setValueHandler([this](float opacity) { opacityChanged(opacity); });
  m_wheel = new ColorWheel(p, Color(1.0f, 0.0f, 0.0f, 1.0f));
  m_wheel->setColorHandler([this](const Color& picked) { wheelPicked(picked); });

  // Two rows, red green blue over hue white black.
  auto* boxes = new Widget(p);
  boxes->setLayout(new GridLayout(LayoutAxis::Vertical, 2, 3, 0));
  m_redBox = addBox(boxes, "Red", "R", &ColorPicker::channelsChanged);
  m_hueBox = addBox(boxes, "Hue", "H", &ColorPicker::wheelCoordinatesChanged);
  m_greenBox = addBox(boxes, "Green", "G", &ColorPicker::channelsChanged);
  m_whiteBox = addBox(boxes, "White", "W", &ColorPicker::wheelCoordinatesChanged);
  m_blueBox = addBox(boxes, "Blue", "B", &ColorPicker::channelsChanged);
  m_blackBox = addBox(boxes, "Black", "B", &ColorPicker::wheelCoordinatesChanged);

  m_pickButton = new Button(p, "Pick", 0);
  m_pickButton->setPressHandler([this] { picked(); });
  setToggleHandler([this](bool open) { openedOrClosed(open); });
  m_wheel->setFromColor(color);
  showColor(color);
}

ColorPicker::~ColorPicker()
{
  // The popup goes with the last of its holders, which may outlive the picker; its controls'
  // handlers hold the picker's address.
  m_opacitySlider->setValueHandler(nullptr);
  m_wheel->setColorHandler(nullptr);
  for (ChannelBox* box : {m_redBox, m_greenBox, m_blueBox, m_hueBox, m_whiteBox, m_blackBox})
    box->setTextHandler(nullptr);
  m_pickButton->setPressHandler(nullptr);
}

ColorPicker::ChannelBox* ColorPicker::addBox(Widget* panel, const char* tooltip, const char* units,
                                             void (ColorPicker::*rule)())
{
  auto* box = new ChannelBox(panel);
  box->setLowerBound(0);
  box->setUpperBound(255);
  box->setEditable(true);
  box->setSpinnable(true);
  box->setTooltip(tooltip);
  box->setUnits(units);
  box->setValueHandler([this, rule](int) { (this->*rule)(); });
  return box;
}

void ColorPicker::setColor(const Color& color)
{
  m_wheel->setFromColor(color);
  showColor(color);
}

void ColorPicker::showColor(const Color& color)
{
  setBackgroundColor(color);
  const float luma = 0.299f * color.r + 0.587f * color.g + 0.144f * color.b;
  const Color text = luma < 0.5f ? Color(1.0f, 1.0f, 1.0f, 1.0f) : Color(0.0f, 0.0f, 0.0f, 1.0f);
  setTextColor(text);
  m_opacitySlider->setValue(color.a);
  m_redBox->assignValue(truncatedByte(255 * color.r));
  m_greenBox->assignValue(truncatedByte(255 * color.g));
  m_blueBox->assignValue(truncatedByte(255 * color.b));
  // The hue box covers the ring's turns, -0.25 to 0.75; a colour's hue runs from 0 to 1, so the
  // turns past 0.75 are shown one turn back, where editing another box reads them as the same hue.
  const float hue = m_wheel->hue() > 0.75f ? m_wheel->hue() - 1 : m_wheel->hue();
  m_hueBox->assignValue(truncatedByte(255 * hue + 63.75f));
  m_whiteBox->assignValue(truncatedByte(255 * m_wheel->white()));
  m_blackBox->assignValue(truncatedByte(255 * m_wheel->black()));
  m_pickButton->setBackgroundColor(color);
  m_pickButton->setTextColor(text);
  if (m_colorHandler)
    m_colorHandler(backgroundColor());
}

void ColorPicker::opacityChanged(float opacity)
{
  Color color = currentColor();
  color.a = opacity;
  m_wheel->setFromColor(color);
  showColor(color);
}

void ColorPicker::wheelPicked(const Color& color) { showColor({color.r, color.g, color.b, m_opacitySlider->value()}); }

void ColorPicker::channelsChanged()
{
  const Color color(static_cast<float>(m_redBox->currentValue()) / 255,
                    static_cast<float>(m_greenBox->currentValue()) / 255,
                    static_cast<float>(m_blueBox->currentValue()) / 255, m_opacitySlider->value());
  m_wheel->setFromColor(color);
  showColor(color);
}

void ColorPicker::wheelCoordinatesChanged()
{
  const float hue = static_cast<float>(m_hueBox->currentValue()) / 255 - 0.25f;
  float white = static_cast<float>(m_whiteBox->currentValue()) / 255;
  float black = static_cast<float>(m_blackBox->currentValue()) / 255;
  if (white + black > 1) {
    const float sum = white + black;
    white /= sum;
    black /= sum;
  }
  m_wheel->setHwb(hue, white, black);
  Color color = m_wheel->currentColor();
  color.a = m_opacitySlider->value();
  showColor(color);
}

void ColorPicker::picked()
{
  // Set directly: the popup closes at the next frame without the closing rule's revert.
  setPushed(false);
  if (m_colorHandler)
    m_colorHandler(currentColor());
}

void ColorPicker::openedOrClosed(bool open)
{
  if (open) {
    m_savedColor = currentColor();
    return;
  }
  if (!m_revertOnClose)
    return;
  m_wheel->setFromColor(m_savedColor);
  showColor(m_savedColor);
  if (m_colorHandler)
    m_colorHandler(m_savedColor);
}

} // namespace gui
