#include "tools/plughost/EditorSession.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include "tools/plughost/HostError.h"
#include "tools/plughost/PluginInstance.h"
#include "tools/plughost/Render.h"

namespace plughost {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultEditorWidth = 640; // for a plug-in that reports an empty rectangle
constexpr int kDefaultEditorHeight = 480;
constexpr VstInt32 kAudioBlock = 512;
constexpr int kNote = 60;
constexpr int kVelocity = 100;

/// Processes blocks in real time on its own thread until stopped; holds one note, so that the
/// plug-in has voices to render while its editor draws.
class AudioThread {
public:
  explicit AudioThread(PluginInstance& plugin) : m_plugin(plugin), m_thread([this] { run(); }) {}
  ~AudioThread() { stop(); }
  long stop()
  {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
    return m_blocks;
  }

private:
  void run()
  {
    AEffect* effect = m_plugin.effect();
    const VstInt32 outputs = std::max<VstInt32>(effect->numOutputs, 0);
    const VstInt32 inputs = std::max<VstInt32>(effect->numInputs, 0);
    std::vector<std::vector<float>> in(inputs, std::vector<float>(kAudioBlock)),
        out(outputs, std::vector<float>(kAudioBlock));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in)
      inPtr.push_back(c.data());
    for (auto& c : out)
      outPtr.push_back(c.data());
    const auto blockTime = std::chrono::duration<double>(kAudioBlock / m_plugin.host().sampleRate);
    auto next = Clock::now();
    bool noteSent = false;
    while (!m_stop) {
      if (!noteSent) {
        VstMidiEvent note{};
        note.type = kVstMidiType;
        note.byteSize = sizeof(VstMidiEvent);
        note.midiData[0] = static_cast<char>(0x90);
        note.midiData[1] = kNote;
        note.midiData[2] = kVelocity;
        VstIntPtr storage[4] = {};
        auto* list = reinterpret_cast<VstEvents*>(storage);
        list->numEvents = 1;
        list->events[0] = reinterpret_cast<VstEvent*>(&note);
        m_plugin.dispatch(effProcessEvents, 0, 0, list);
        noteSent = true;
      }
      m_plugin.host().inProcess = true;
      if (effect->processReplacing)
        effect->processReplacing(effect, inPtr.data(), outPtr.data(), kAudioBlock);
      m_plugin.host().inProcess = false;
      ++m_blocks;
      next += std::chrono::duration_cast<Clock::duration>(blockTime);
      std::this_thread::sleep_until(next);
    }
  }

  PluginInstance& m_plugin;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_blocks{0};
  std::thread m_thread;
};

int maskShift(unsigned long mask)
{
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

std::uint8_t component(unsigned long pixel, unsigned long mask)
{
  if (!mask)
    return 0;
  const unsigned long v = (pixel & mask) >> maskShift(mask);
  const unsigned long max = mask >> maskShift(mask);
  return static_cast<std::uint8_t>(v * 255 / max);
}

RgbImage grabWindow(Display* display, Window window, int width, int height)
{
  XImage* image =
      XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image)
    throw HostError("cannot read the editor window's pixels");
  RgbImage rgb;
  rgb.width = width;
  rgb.height = height;
  rgb.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  std::size_t at = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      rgb.pixels[at++] = component(p, image->red_mask);
      rgb.pixels[at++] = component(p, image->green_mask);
      rgb.pixels[at++] = component(p, image->blue_mask);
    }
  XDestroyImage(image);
  return rgb;
}

/// The editor thread's part: everything X and every editor opcode happen here.
void editorThread(PluginInstance& plugin, const EditorSettings& settings, EditorResult& result)
{
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    throw HostError("cannot open the X display (is DISPLAY set?)");
  struct CloseDisplay {
    Display* d;
    ~CloseDisplay() { XCloseDisplay(d); }
  } closeDisplay{display};

  ERect* rect = nullptr;
  plugin.dispatch(effEditGetRect, 0, 0, &rect);
  result.width = rect && rect->right > rect->left ? rect->right - rect->left : kDefaultEditorWidth;
  result.height = rect && rect->bottom > rect->top ? rect->bottom - rect->top : kDefaultEditorHeight;

  const Window parent =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(result.width),
                          static_cast<unsigned>(result.height), 0, BlackPixel(display, 0), WhitePixel(display, 0));
  XStoreName(display, parent, "plughost editor");
  XMapWindow(display, parent);
  XSync(display, False); // the plug-in's own connection must see the window

  // Linux hosts pass their X display as the value and the parent window's id as the pointer.
  if (plugin.dispatch(effEditOpen, 0, reinterpret_cast<VstIntPtr>(display),
                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))) == 0) {
    XDestroyWindow(display, parent);
    throw HostError("the plug-in refused to open its editor");
  }
  const auto end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.seconds));
  auto next = Clock::now();
  while (Clock::now() < end && !(settings.closeRequested && *settings.closeRequested)) {
    plugin.dispatch(effEditIdle);
    ++result.idleCalls;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
    }
    next += std::chrono::milliseconds(kEditorIdleIntervalMs);
    std::this_thread::sleep_until(next);
  }
  std::exception_ptr failure;
  if (!settings.screenshot.empty()) {
    try {
      XSync(display, False);
      writePng(settings.screenshot, grabWindow(display, parent, result.width, result.height));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Saved with the editor still open, as a DAW saves a project while the user edits.
  if (settings.savedState && !failure) {
    try {
      *settings.savedState = saveProgramChunk(plugin);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  plugin.dispatch(effEditClose);
  XDestroyWindow(display, parent);
  XSync(display, False);
  if (failure)
    std::rethrow_exception(failure);
}

} // namespace

EditorResult showEditor(PluginInstance& plugin, const EditorSettings& settings)
{
  if (!(plugin.effect()->flags & effFlagsHasEditor))
    throw HostError("plug-in '" + plugin.path() + "' has no editor (with no display it reports none)");
  EditorResult result;
  AudioThread audio(plugin);
  std::exception_ptr failure;
  // A thread of its own, as Linux DAWs have: not the one that loaded the plug-in.
  std::thread editor([&] {
    try {
      editorThread(plugin, settings, result);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  editor.join();
  result.audioBlocks = audio.stop();
  if (failure)
    std::rethrow_exception(failure);
  return result;
}

void writePng(const std::string& path, const RgbImage& image)
{
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr))
    throw HostError("cannot write '" + path + "': " + png.message);
}

RgbImage readPng(const std::string& path)
{
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    throw HostError("cannot read '" + path + "': " + png.message);
  png.format = PNG_FORMAT_RGB;
  RgbImage image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
    throw HostError("cannot read '" + path + "': " + png.message);
  return image;
}

} // namespace plughost
