#include "tools/plughost/EditorSession.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <thread>
#include <unistd.h>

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
constexpr std::size_t kMaxControlLineBytes = 4096;

/// Processes blocks in real time on its own thread until stopped, playing the session's notes at
/// their times, so that the plug-in has voices to render while its editor draws.
class AudioThread {
public:
  AudioThread(PluginInstance& plugin, const EditorSettings& settings)
      : m_plugin(plugin), m_settings(settings), m_thread([this] { run(); })
  {
  }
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
    const double rate = m_plugin.host().sampleRate;
    // At least a stereo pair, so that a mono plug-in's output can be handed on as both sides.
    const VstInt32 outputs = std::max<VstInt32>(effect->numOutputs, 2);
    const VstInt32 inputs = std::max<VstInt32>(effect->numInputs, 0);
    std::vector<std::vector<float>> in(inputs, std::vector<float>(kAudioBlock)),
        out(outputs, std::vector<float>(kAudioBlock));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in)
      inPtr.push_back(c.data());
    for (auto& c : out)
      outPtr.push_back(c.data());
    MidiSequence held;
    held.events.push_back(MidiEvent{0.0, {0x90, kHeldNote, kDefaultVelocity}});
    EventSchedule schedule(m_settings.notes ? *m_settings.notes : held, rate, std::numeric_limits<std::int64_t>::max());
    VstEventList list(schedule.size());
    const bool mono = effect->numOutputs < 2;
    const auto blockTime = std::chrono::duration<double>(kAudioBlock / rate);
    auto next = Clock::now();
    for (std::int64_t start = 0; !m_stop; start += kAudioBlock) {
      m_plugin.host().inProcess = true;
      if (schedule.queueBlock(start, kAudioBlock, list) > 0)
        m_plugin.dispatch(effProcessEvents, 0, 0, list.events());
      for (auto& c : out)
        std::fill(c.begin(), c.end(), 0.0f);
      if (effect->processReplacing)
        effect->processReplacing(effect, inPtr.data(), outPtr.data(), kAudioBlock);
      m_plugin.host().inProcess = false;
      if (m_settings.audioOut)
        m_settings.audioOut(out[0].data(), out[mono ? 0 : 1].data(), kAudioBlock);
      ++m_blocks;
      next += std::chrono::duration_cast<Clock::duration>(blockTime);
      std::this_thread::sleep_until(next);
    }
  }

  PluginInstance& m_plugin;
  const EditorSettings& m_settings;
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

/// The plug-in's edit rectangle, or the default size when it reports an empty one.
void editorSize(PluginInstance& plugin, int& width, int& height)
{
  ERect* rect = nullptr;
  plugin.dispatch(effEditGetRect, 0, 0, &rect);
  width = rect && rect->right > rect->left ? rect->right - rect->left : kDefaultEditorWidth;
  height = rect && rect->bottom > rect->top ? rect->bottom - rect->top : kDefaultEditorHeight;
}

/// Writes a file aside and renames it into place, so that a script waiting for it never reads half of it.
void writeWhole(const std::string& path, const std::function<void(const std::string& partPath)>& write)
{
  const std::string part = path + ".part";
  write(part);
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    throw HostError("cannot write '" + path + "'");
  }
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file)
    throw HostError("cannot write '" + path + "'");
}

/// The reading end of the control FIFO, polled without blocking: a script may open and close its
/// writing end any number of times.
class ControlFifo {
public:
  explicit ControlFifo(const std::string& path)
  {
    if (path.empty())
      return;
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
      throw HostError("cannot open the control FIFO '" + path + "'");
  }
  ~ControlFifo()
  {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  ControlFifo(const ControlFifo&) = delete;
  ControlFifo& operator=(const ControlFifo&) = delete;

  /// The complete lines that arrived since the last call.
  std::vector<std::string> lines()
  {
    std::vector<std::string> found;
    if (m_fd < 0)
      return found;
    char buffer[1024];
    for (;;) {
      const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break; // nothing more now, or no writer at the moment
      m_pending.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
      found.push_back(m_pending.substr(0, end));
      m_pending.erase(0, end + 1);
    }
    if (m_pending.size() > kMaxControlLineBytes)
      throw HostError("a control line is longer than " + std::to_string(kMaxControlLineBytes) + " bytes");
    return found;
  }

private:
  int m_fd = -1;
  std::string m_pending;
};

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

  ControlFifo control(settings.controlFifo);
  editorSize(plugin, result.width, result.height);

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
  auto screenshot = [&](const std::string& path) {
    XSync(display, False);
    writePng(path, grabWindow(display, parent, result.width, result.height));
  };
  auto next = Clock::now();
  std::exception_ptr failure;
  try {
    while (Clock::now() < end && !(settings.closeRequested && *settings.closeRequested)) {
      plugin.dispatch(effEditIdle);
      ++result.idleCalls;
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
      }
      // The plug-in sends no size requests: its parent window follows its edit rectangle, as a DAW's
      // follows audioMasterSizeWindow.
      int width = 0, height = 0;
      editorSize(plugin, width, height);
      if (width != result.width || height != result.height) {
        result.width = width;
        result.height = height;
        XResizeWindow(display, parent, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display, False);
      }
      for (const std::string& line : control.lines()) {
        const std::size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string path = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (path.empty() || (command != "screenshot" && command != "save-state"))
          throw HostError("unknown control line '" + line + "' (screenshot PATH or save-state PATH)");
        if (command == "screenshot")
          writeWhole(path, screenshot);
        else
          writeWhole(path, [&](const std::string& part) { writeBytes(part, saveProgramChunk(plugin)); });
      }
      next += std::chrono::milliseconds(kEditorIdleIntervalMs);
      std::this_thread::sleep_until(next);
    }
    if (!settings.screenshot.empty())
      screenshot(settings.screenshot);
    // Saved with the editor still open, as a DAW saves a project while the user edits.
    if (settings.savedState)
      *settings.savedState = saveProgramChunk(plugin);
  } catch (...) {
    failure = std::current_exception();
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
  AudioThread audio(plugin, settings);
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
