/*
 * Holds a plug-in's presets, its audio channels and the identity of its host. A preset is a named
 * snapshot: SaveState writes the running state into its chunk and LoadState brings it back. Audio
 * passes through m_inputData and m_outputData, whose entries point either to a host buffer or to
 * the channel's own scratch. For a block, size the scratch first, attach inputs and outputs,
 * separate aliased inputs if host buffers are used directly, render, then convert any float
 * outputs.
 */
#include "plugin/PluginBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {
constexpr int32_t kInitialPresetCount = 1;

void copyName(char* destination, std::size_t capacity, const char* source)
{
  std::snprintf(destination, capacity, "%s", source ? source : "");
}
} // namespace

void PluginBase::Preset::setName(const std::string& text) { copyName(name, sizeof(name), text.c_str()); }

PluginBase::PluginBase(const char* channelPairs, const char* effectName, const char* productName, const char* makerName,
                       int32_t uniqueId, int32_t makerId, int32_t version)
    : m_uniqueId(uniqueId), m_makerId(makerId), m_version(version)
{
  m_presets.resize(kInitialPresetCount);
  m_presets[0].setName("empty");
  copyName(m_effectName, sizeof(m_effectName), effectName);
  copyName(m_productName, sizeof(m_productName), productName);
  copyName(m_makerName, sizeof(m_makerName), makerName);

  // Channel layouts: pairs "in-out" separated by blanks; the channel counts are the largest of each.
  std::istringstream pairs(channelPairs);
  std::string pair;
  int32_t inputs = 0;
  int32_t outputs = 0;
  // Text that does not match the pattern is skipped. "1-2 4-1" gives 4 inputs and 2 outputs,
  // though no single pair has both; starting at zero keeps negative counts out of the sizes below.
  while (pairs >> pair) {
    int in = 0;
    int out = 0;
    if (std::sscanf(pair.c_str(), "%d-%d", &in, &out) == 2) {
      m_channelPairs.emplace_back(in, out);
      inputs = std::max(inputs, in);
      outputs = std::max(outputs, out);
    }
  }
  m_inputData.assign(static_cast<std::size_t>(inputs), nullptr);
  m_outputData.assign(static_cast<std::size_t>(outputs), nullptr);
  m_inputs.resize(static_cast<std::size_t>(inputs));
  m_outputs.resize(static_cast<std::size_t>(outputs));
  for (std::size_t i = 0; i < m_inputs.size(); ++i)
    m_inputs[i].slot = i;
  for (std::size_t i = 0; i < m_outputs.size(); ++i)
    m_outputs[i].slot = i;
}

PluginBase::~PluginBase()
{
  // The editor goes first, before the presets, the channels and the lock it may still use.
  m_editor.reset();
}

// Takes ownership; null drops the current editor. Passing the editor already held must change
// nothing, since resetting to the same pointer would delete it and keep the dead address.
void PluginBase::AttachEditor(EditorInterface* editor)
{
  if (m_editor.get() != editor)
    m_editor.reset(editor);
}

void PluginBase::ResetAudio() { std::lock_guard<std::recursive_mutex> guard(m_lock); }

void PluginBase::ActivationChanged(bool) { std::lock_guard<std::recursive_mutex> guard(m_lock); }

void PluginBase::RenderDouble(double** inputs, double** outputs, int32_t frames)
{
  for (std::size_t i = 0; i < m_outputData.size(); ++i) {
    if (i < m_inputData.size())
      std::copy_n(inputs[i], frames, outputs[i]);
    else
      std::fill_n(outputs[i], frames, 0.0);
  }
}

// Resizing may move the scratch storage, so entries of m_inputData and m_outputData that point
// into it are stale until buffers are attached again. A negative size counts as zero, and an
// unchanged size leaves contents and pointers alone.
void PluginBase::ResizeBlockBuffers(int32_t frames)
{
  frames = std::max(frames, 0);
  if (frames == m_blockSize)
    return;
  for (auto& channel : m_inputs)
    channel.scratch.assign(static_cast<std::size_t>(frames), 0.0);
  for (auto& channel : m_outputs)
    channel.scratch.assign(static_cast<std::size_t>(frames), 0.0);
  m_blockSize = frames;
}

// ---- Presets ----

std::string PluginBase::PresetName(int32_t index) const
{
  if (index < 0 || index >= NumPresets())
    return "";
  return m_presets[static_cast<std::size_t>(index)].name;
}

void PluginBase::InitialisePresets()
{
  for (Preset& preset : m_presets) {
    if (preset.initialised)
      continue;
    preset.setName("Empty");
    preset.initialised = true;
    preset.chunk.resize(0);
    SaveState(preset.chunk);
  }
}

// Selecting an initialised preset loads its chunk; selecting an unused one captures the running
// state into it instead. The preset being left is not saved here, so edits need
// ModifyCurrentPreset first. The current index moves and the hooks run only on success.
bool PluginBase::SelectPreset(int32_t index)
{
  if (index < 0 || index >= NumPresets())
    return false;
  Preset& preset = m_presets[static_cast<std::size_t>(index)];
  bool ok;
  if (preset.initialised) {
    ok = LoadState(preset.chunk, 0) > 0;
  } else {
    int userPresets = 0;
    for (const Preset& p : m_presets)
      if (std::strstr(p.name, "user preset"))
        ++userPresets;
    char name[kPresetNameLength];
    std::snprintf(name, sizeof(name), "%s %d", "user preset", userPresets + 1);
    preset.setName(name);
    preset.initialised = true;
    preset.chunk.resize(0);
    ok = SaveState(preset.chunk);
  }
  if (ok) {
    m_currentPreset = index;
    ProgramChanged();
    StateRestored();
  }
  return ok;
}

bool PluginBase::ModifyCurrentPreset(const char* name)
{
  if (m_currentPreset < 0 || m_currentPreset >= NumPresets())
    return false;
  Preset& preset = m_presets[static_cast<std::size_t>(m_currentPreset)];
  preset.chunk.resize(0);
  const bool saved = SaveState(preset.chunk);
  if (name && name[0])
    preset.setName(name);
  return saved;
}

// Appends one record per preset: the name, a flag byte, and the chunk when initialised. Neither
// the number of presets nor a chunk's length is written, so reading depends on having the same
// preset count and on LoadState returning where it stopped.
bool PluginBase::SerializePresets(StateChunk& chunk)
{
  // Every append is checked: a bank cut short by a lack of memory is a failed save.
  for (const Preset& preset : m_presets) {
    const int64_t nameLength = static_cast<int64_t>(std::strlen(preset.name));
    const int64_t stored = preset.initialised ? preset.chunk.size() : 0;
    // putString adds four bytes besides the text, so "Empty" with a 100-byte chunk must add 4 + 5
    // + 1 + 100 = 110.
    const int64_t expected = chunk.size() + 4 + nameLength + 1 + stored;
    chunk.putString(preset.name);
    chunk.putByte(preset.initialised ? 1 : 0);
    if (preset.initialised)
      chunk.putBytes(preset.chunk.data(), preset.chunk.size());
    if (chunk.size() != expected)
      return false;
  }
  return true;
}

int32_t PluginBase::UnserializePresets(const StateChunk& chunk, int32_t position)
{
  int32_t p = position;
  for (Preset& preset : m_presets) {
    if (p < 0)
      break;
    std::string name;
    p = chunk.getString(p, name);
    preset.setName(name);
    if (p >= 0 && p < chunk.size()) {
      preset.initialised = chunk.data()[p] != 0;
      ++p;
    } else {
      p = -1;
    }
    if (preset.initialised) {
      // Loading goes through the running state, and saving that again gives the preset a chunk of
      // its own without cutting its bytes out of the bank.
      p = LoadState(chunk, p);
      if (p > 0) {
        preset.chunk.resize(0);
        SaveState(preset.chunk);
      }
    }
  }
  // The loop can leave another preset's state running; this brings back the current one.
  SelectPreset(m_currentPreset);
  return p;
}

// ---- Channels ----

int32_t PluginBase::ConnectedInputs() const
{
  return static_cast<int32_t>(
      std::count_if(m_inputs.begin(), m_inputs.end(), [](const InputChannel& c) { return c.connected; }));
}

int32_t PluginBase::ConnectedOutputs() const
{
  return static_cast<int32_t>(
      std::count_if(m_outputs.begin(), m_outputs.end(), [](const OutputChannel& c) { return c.connected; }));
}

void PluginBase::SetInputsConnected(int32_t first, int32_t count, bool connected)
{
  // The range is clipped to the channels that exist, and a zero or negative count does nothing.
  for (int32_t i = std::max(first, 0); i < first + count && i < NumInputs(); ++i) {
    InputChannel& channel = m_inputs[static_cast<std::size_t>(i)];
    channel.connected = connected;
    if (!connected) {
      // The scratch may hold converted input from when it was connected: a disconnected input
      // reads silence.
      std::fill(channel.scratch.begin(), channel.scratch.end(), 0.0);
      m_inputData[channel.slot] = channel.scratch.data();
    }
  }
}

void PluginBase::SetOutputsConnected(int32_t first, int32_t count, bool connected)
{
  for (int32_t i = std::max(first, 0); i < first + count && i < NumOutputs(); ++i) {
    OutputChannel& channel = m_outputs[static_cast<std::size_t>(i)];
    channel.connected = connected;
    // Rendering still writes to this entry, so it must stop pointing at the host's last buffer.
    if (!connected)
      m_outputData[channel.slot] = channel.scratch.data();
  }
}

void PluginBase::LimitHostChannels()
{
  SetInputsConnected(2, NumInputs() - 2, false);
  SetOutputsConnected(2, NumOutputs() - 2, true);
}

void PluginBase::AttachInputBuffers(double** hostInputs)
{
  // The host's array holds pointers for connected channels only, so next moves on just for those:
  // with inputs 0 and 2 connected, input 2 reads hostInputs[1]. The array must have
  // ConnectedInputs() entries.
  std::size_t next = 0;
  for (InputChannel& channel : m_inputs) {
    double* host = channel.connected && hostInputs ? hostInputs[next++] : nullptr;
    // A host may give no buffer for an input it does not feed: read silence instead.
    m_inputData[channel.slot] = host ? host : channel.scratch.data();
    if (!host && channel.connected)
      std::fill(channel.scratch.begin(), channel.scratch.end(), 0.0);
  }
}

void PluginBase::AttachOutputBuffers(double** hostOutputs)
{
  std::size_t next = 0;
  for (OutputChannel& channel : m_outputs) {
    double* host = channel.connected && hostOutputs ? hostOutputs[next++] : nullptr;
    m_outputData[channel.slot] = host ? host : channel.scratch.data();
  }
}

// Copies instead of pointing at the host's memory, because rendering works in double; writing the
// outputs therefore cannot disturb these inputs. The scratch must already hold at least the given
// number of frames.
void PluginBase::ConvertFloatInputs(float** hostInputs, int32_t frames)
{
  std::size_t next = 0;
  for (InputChannel& channel : m_inputs) {
    if (channel.connected) {
      const float* host = hostInputs ? hostInputs[next++] : nullptr;
      if (host)
        std::copy_n(host, frames, channel.scratch.data());
      else
        std::fill_n(channel.scratch.data(), frames, 0.0);
    }
    m_inputData[channel.slot] = channel.scratch.data();
  }
}

void PluginBase::AttachFloatOutputs(float** hostOutputs)
{
  std::size_t next = 0;
  for (OutputChannel& channel : m_outputs) {
    m_outputData[channel.slot] = channel.scratch.data();
    if (channel.connected)
      channel.floatDestination = hostOutputs ? hostOutputs[next++] : nullptr;
  }
}

// Needs inputs and outputs attached first. An input that shares memory with an output is moved to
// its scratch, as writing one output could destroy samples still to be read.
void PluginBase::SeparateAliasedInputs(int32_t frames)
{
  for (InputChannel& channel : m_inputs) {
    double*& data = m_inputData[channel.slot];
    if (data == channel.scratch.data())
      continue;
    // Compares half-open ranges: with 64 frames and the input at 0, an output at 32 overlaps (32 <
    // 64 and 0 < 96), while one at 64 does not.
    const bool aliased = std::any_of(m_outputData.begin(), m_outputData.end(), [&](const double* out) {
      return out && out < data + frames && data < out + frames;
    });
    if (aliased) {
      std::copy_n(data, frames, channel.scratch.data());
      data = channel.scratch.data();
    }
  }
}

void PluginBase::DoubleToFloat(int32_t frames)
{
  for (OutputChannel& channel : m_outputs)
    if (channel.connected && channel.floatDestination)
      for (int32_t i = 0; i < frames; ++i)
        channel.floatDestination[i] = static_cast<float>(channel.scratch[static_cast<std::size_t>(i)]);
}

// Adds to what the host's buffers already contain, so running it twice for one block doubles the
// plug-in's share.
void PluginBase::RenderAccumulate(int32_t frames)
{
  for (OutputChannel& channel : m_outputs)
    if (channel.connected && channel.floatDestination)
      for (int32_t i = 0; i < frames; ++i)
        channel.floatDestination[i] =
            static_cast<float>(channel.scratch[static_cast<std::size_t>(i)]) + channel.floatDestination[i];
}

// ---- Identity ----

int32_t PluginBase::HostIdFromProduct(const std::string& product)
{
  static const std::pair<const char*, int32_t> kHosts[] = {
      {"cubase", 3},      {"reaper", 1},      {"nuendo", 4},
      {"cakewalk", 5},    {"samplitude", 8},  {"fruity", 7},
      {"live", 9},        {"melodyne", 12},   {"vstmanlib", 13},
      {"aulab", 14},      {"garageband", 22}, {"forte", 15},
      {"chainer", 16},    {"audition", 17},   {"orion", 18},
      {"sawstudio", 20},  {"logic", 21},      {"digital", 23},
      {"audiomulch", 25}, {"presonus", 26},   {"vst3plugintesthost", 27},
      {"protools", 2},    {"ardour", 28},     {"standalone", 24}};
  std::string lower = product;
  // ASCII lower case: the process locale must not change which host is recognised.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  // The first entry found anywhere in the name wins, so table order matters: a name with both
  // "live" and "forte" gives 9, not 15.
  for (const auto& host : kHosts)
    if (lower.find(host.first) != std::string::npos)
      return host.second;
  return 0;
}

// 0x020A03 becomes 2 * 10000 + 10 * 100 + 3 = 21003. The two low bytes must stay below 100 to keep
// versions distinct: 0x016400 gives 20000, the same as 0x020000.
int32_t PluginBase::VersionDecimal(int32_t version)
{
  return (version >> 16) * 10000 + ((version >> 8) & 0xFF) * 100 + (version & 0xFF);
}

void PluginBase::SetHost(const std::string& product, int32_t packedVersion)
{
  m_hostId = product.empty() ? 0 : HostIdFromProduct(product);
  m_hostVersion = product.empty() ? 0 : packedVersion;
}
