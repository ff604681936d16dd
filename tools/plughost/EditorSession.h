#pragma once
// Showing a plug-in's editor the way a Linux DAW does: a plain X11 parent window, effEditOpen with
// that window and the host's X display, effEditIdle about every 8 ms from the editor thread while
// another thread processes audio in real time, then effEditClose. Scripts drive the session from
// outside with X input and with commands on a control FIFO.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/plughost/MidiSequence.h"

namespace plughost {

class PluginInstance;

static constexpr int kEditorIdleIntervalMs = 8;

struct EditorSettings {
  double seconds = 2.0;                              // how long the editor stays open at most
  std::string screenshot;                            // a PNG of the parent window, taken before closing; empty for none
  std::vector<std::uint8_t>* savedState = nullptr;   // receives the program chunk while the editor is still open
  const std::atomic<bool>* closeRequested = nullptr; // when set, closes the editor at the next idle tick
  const MidiSequence* notes = nullptr;               // played in real time from the start; null holds kHeldNote
  /// Receives every block that the audio thread played (the first two outputs; a mono plug-in's
  /// output on both sides), on the audio thread.
  std::function<void(const float* left, const float* right, int frames)> audioOut;
  /// A FIFO of command lines, read on the editor thread between idles: "screenshot PATH" and
  /// "save-state PATH". Each file appears whole (written aside, then renamed). Empty for none.
  std::string controlFifo;
};

static constexpr int kHeldNote = 60; // played, and held, when a session is given no notes

struct EditorResult {
  int width = 0, height = 0; // the plug-in's edit rectangle
  long idleCalls = 0;
  long audioBlocks = 0; // processed on the audio thread while the editor was open
};

/// A 24-bit RGB picture, rows top to bottom.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels; // width * height * 3
};

/// Runs the session on `plugin` (opened, resumed and processing by the caller's thread before the
/// editor thread starts). Throws HostError when there is no display, no editor, or the editor
/// refuses to open.
EditorResult showEditor(PluginInstance& plugin, const EditorSettings& settings);

void writePng(const std::string& path, const RgbImage& image);
RgbImage readPng(const std::string& path);

} // namespace plughost
