/*
 * Renders a MIDI sequence through one plug-in, block by block, on the calling thread. renderPlugin
 * opens the plug-in, sets rate, block size and precision, loads the optional state chunk and only
 * then resumes it. Each pass of its loop publishes the transport in the HostState, hands over the
 * block's events, calls process, and gives the sink a stereo float pair. EventSchedule holds the
 * events sorted by frame, and VstEventList is the reusable list they are handed over in.
 * Statistics and the optional saved chunk are collected after the plug-in is suspended.
 */
#include "tools/plughost/Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "tools/plughost/CapturedStderr.h"
#include "tools/plughost/HostError.h"
#include "tools/plughost/PluginInstance.h"

namespace plughost {

namespace {

// VstEventList sizes its storage in VstIntPtr words and counts two for this header, so a different
// layout would make its last slots run past the storage.
static_assert(offsetof(VstEvents, events) == 2 * sizeof(VstIntPtr), "event pointers follow two words");

// Zeroed sample buffers for one process call, with the array of channel pointers that the plug-in
// receives. The pointers refer to the inner vectors' memory, so those vectors must not be resized
// after construction.
template <typename Sample>
struct ChannelBuffers {
  std::vector<std::vector<Sample>> data;
  std::vector<Sample*> pointers;

  ChannelBuffers(VstInt32 channels, VstInt32 frames)
  {
    // At least a stereo pair: plug-ins that assume one are common, and a spare buffer costs nothing.
    std::size_t count = static_cast<std::size_t>(std::max<VstInt32>(channels, 2));
    data.assign(count, std::vector<Sample>(static_cast<std::size_t>(frames), Sample(0)));
    for (auto& d : data)
      pointers.push_back(d.data());
  }
  // Clears whole buffers, not just the frames of the current block, so the tail of a short last
  // block is silent too.
  void clear()
  {
    for (auto& d : data)
      std::fill(d.begin(), d.end(), Sample(0));
  }
};

void warn(const RenderSettings& settings, const std::string& message)
{
  if (settings.warning)
    settings.warning(message);
}

/// Hands the plug-in a program chunk. Its own copy, which it may keep or change, with a zero byte
/// after the chunk: plug-ins with text chunks (amsynth) read them as C strings, past the size they
/// are given.
VstIntPtr setProgramChunk(PluginInstance& plugin, const std::vector<std::uint8_t>& bytes)
{
  // The size passed below is that of the original bytes: a 10-byte chunk is copied into 11 bytes
  // and announced as 10.
  std::vector<std::uint8_t> chunk(bytes);
  chunk.push_back(0);
  return plugin.dispatch(effSetChunk, kVstChunkIsProgram, static_cast<VstIntPtr>(bytes.size()), chunk.data());
}

/// Whether the plug-in answers a chunk it takes with something other than 0: its own chunk, handed
/// back to it. Many plug-ins (amsynth) answer 0 whatever they did, and then 0 tells nothing.
bool answersTakenChunks(PluginInstance& plugin)
{
  void* data = nullptr;
  const VstIntPtr size = plugin.dispatch(effGetChunk, kVstChunkIsProgram, 0, &data);
  // Without a usable chunk of its own there is nothing to test with, so the 0 stays ambiguous and
  // the caller only warns.
  if (size <= 0 || !data || static_cast<std::size_t>(size) > kMaxStateBytes)
    return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return setProgramChunk(plugin, std::vector<std::uint8_t>(bytes, bytes + size)) != 0;
}

/// Loads the state chunk before playing. A refusal is an error, with the reason the plug-in printed
/// while refusing; what it prints about a chunk it takes goes on to standard error.
} // namespace

// Tells three cases apart. A nonzero answer means the chunk was taken. After a 0, the plug-in is
// handed its own current chunk: if that gets a nonzero answer, the earlier 0 was a real refusal
// and this throws. If that also gets 0, or there is no chunk to try, only a warning is given.
void loadProgramChunk(PluginInstance& plugin, const std::vector<std::uint8_t>& state,
                      const std::function<void(const std::string& message)>& warning)
{
  VstIntPtr answer = 0;
  const std::string said = captureStderr([&] { answer = setProgramChunk(plugin, state); });
  if (answer != 0) {
    passOnToStderr(said);
    return;
  }
  bool refused = false;
  // The probe's output is captured separately, so it cannot mix with the reason printed for the
  // refused chunk.
  passOnToStderr(captureStderr([&] { refused = answersTakenChunks(plugin); }));
  if (refused) {
    const std::string reason = oneLine(said);
    throw HostError("the plug-in refused the state chunk" + (reason.empty() ? " and gave no reason" : ": " + reason));
  }
  passOnToStderr(said);
  if (warning)
    warning("the plug-in answered 0 to the state chunk: it may have refused it");
}

// Position comes from the sample count alone, so no rounding error builds up over blocks: sample
// 88200 at 44100 Hz is 2 s, or 2e9 ns. The quarter-note position must be set first, as bar start
// and meter are looked up by it.
VstTimeInfo blockTimeInfo(const MidiSequence& sequence, double sampleRate, std::int64_t blockStart,
                          bool transportChanged)
{
  VstTimeInfo t{};
  double seconds = static_cast<double>(blockStart) / sampleRate;
  t.samplePos = static_cast<double>(blockStart);
  t.sampleRate = sampleRate;
  t.nanoSeconds = seconds * 1e9;
  t.ppqPos = sequence.ppqAt(seconds);
  t.tempo = sequence.tempoAt(seconds);
  t.barStartPos = sequence.barStartAt(t.ppqPos);
  const MeterPoint& meter = sequence.meterAt(t.ppqPos);
  t.timeSigNumerator = meter.numerator;
  t.timeSigDenominator = meter.denominator;
  t.flags = kVstTransportPlaying | kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid |
            kVstTimeSigValid | (transportChanged ? kVstTransportChanged : 0);
  return t;
}

VstEventList::VstEventList(std::size_t capacity) : m_capacity(capacity)
{
  // Two header words plus the slots, and at least two slots because VstEvents itself is
  // constructed in this storage. Capacity 5 takes 7 words; capacity 0 takes 4, though add still
  // refuses every event.
  m_storage.assign(2 + std::max<std::size_t>(capacity, 2), 0);
  new (m_storage.data()) VstEvents{};
}

bool VstEventList::add(VstEvent* event)
{
  VstEvents* list = events();
  if (static_cast<std::size_t>(list->numEvents) >= m_capacity)
    return false;
  VstEvent** slots = list->events; // room for m_capacity pointers
  slots[list->numEvents++] = event;
  return true;
}

// Converts the events to VST records once, before playing, so that queueBlock only has to fill in
// deltaFrames and pass pointers on.
EventSchedule::EventSchedule(const MidiSequence& sequence, double sampleRate, std::int64_t totalFrames)
{
  std::size_t midiCount = 0, sysexCount = 0;
  for (const auto& e : sequence.events)
    (e.isSysex() ? sysexCount : midiCount) += 1;
  // Reserved up front: entries point into these vectors.
  m_midi.reserve(midiCount);
  m_sysex.reserve(sysexCount);
  m_dumps.reserve(sysexCount);
  for (const auto& e : sequence.events) {
    // Compared as doubles before rounding, so a huge time never reaches llround; the negated form
    // also drops NaN.
    if (e.bytes.empty() || !(e.seconds * sampleRate < static_cast<double>(totalFrames)))
      continue; // after the end of the render
    std::int64_t frame = std::max<std::int64_t>(0, std::llround(e.seconds * sampleRate));
    // Rounding can still reach the end: with 100 frames, an event at 99.6 passes the first test
    // and becomes frame 100.
    if (frame >= totalFrames)
      continue;
    VstEvent* event;
    if (e.isSysex()) {
      m_dumps.emplace_back(e.bytes.begin(), e.bytes.end());
      VstMidiSysexEvent s{};
      s.type = kVstSysExType;
      s.byteSize = sizeof(VstMidiSysexEvent);
      s.dumpBytes = static_cast<VstInt32>(m_dumps.back().size());
      s.sysexDump = m_dumps.back().data();
      m_sysex.push_back(s);
      event = reinterpret_cast<VstEvent*>(&m_sysex.back());
    } else {
      VstMidiEvent m{};
      m.type = kVstMidiType;
      m.byteSize = sizeof(VstMidiEvent);
      for (std::size_t i = 0; i < e.bytes.size() && i < 3; ++i)
        m.midiData[i] = static_cast<char>(e.bytes[i]);
      m_midi.push_back(m);
      event = reinterpret_cast<VstEvent*>(&m_midi.back());
    }
    m_entries.push_back({frame, event});
  }
  // Stable, so events on the same frame keep their order in the sequence; swapping a note-off and
  // a note-on of one key would change what sounds.
  std::stable_sort(m_entries.begin(), m_entries.end(),
                   [](const Entry& a, const Entry& b) { return a.frame < b.frame; });
}

// m_next only moves forward, so a schedule serves one pass. For the block at 512 with 512 frames,
// an event at frame 700 gets deltaFrames 188, and one at 1024 waits for the next block. The list
// must have room for the block's events, since the cursor moves on even when add refuses one.
long EventSchedule::queueBlock(std::int64_t start, VstInt32 frames, VstEventList& list)
{
  list.clear();
  for (; m_next < m_entries.size() && m_entries[m_next].frame < start + frames; ++m_next) {
    m_entries[m_next].event->deltaFrames = static_cast<VstInt32>(m_entries[m_next].frame - start);
    list.add(m_entries[m_next].event);
  }
  return static_cast<long>(list.size());
}

// A setting of 0 counts as a given length and renders nothing; just negative values select the
// default.
double renderSeconds(const MidiSequence& sequence, const RenderSettings& settings)
{
  return settings.seconds >= 0.0 ? settings.seconds : sequence.endSeconds + kDefaultTailSeconds;
}

RenderResult renderPlugin(PluginInstance& plugin, const MidiSequence& sequence, const RenderSettings& settings,
                          const AudioSink& sink)
{
  const double rate = settings.sampleRate;
  const VstInt32 block = settings.blockSize;
  // Written as a negation so that a NaN rate is rejected too.
  if (!(rate > 0.0) || block < 1)
    throw HostError("the sample rate and block size must be positive");

  plugin.open();
  AEffect* effect = plugin.effect();
  const VstInt32 inputs = effect->numInputs, outputs = effect->numOutputs;
  if (inputs < 0 || inputs > kMaxPlausibleChannels || outputs < 0 || outputs > kMaxPlausibleChannels)
    throw HostError("plug-in '" + plugin.path() + "' reports " + std::to_string(inputs) + " inputs and " +
                    std::to_string(outputs) + " outputs");
  if (outputs < 1)
    throw HostError("plug-in '" + plugin.path() + "' has no audio outputs");
  plugin.setSampleRate(rate);
  plugin.setBlockSize(block);

  RenderResult result;
  // Double precision needs all three: the request, the flag and an actual function pointer.
  result.usedDouble =
      settings.useDouble && (effect->flags & effFlagsCanDoubleReplacing) && effect->processDoubleReplacing != nullptr;
  if (settings.useDouble && !result.usedDouble)
    warn(settings, "the plug-in cannot process in double precision; rendering in single precision");
  // Sent for single precision as well, so a plug-in that supports both is told which one is
  // coming.
  if (effect->flags & effFlagsCanDoubleReplacing)
    plugin.dispatch(effSetProcessPrecision, 0, result.usedDouble ? kVstProcessPrecision64 : kVstProcessPrecision32);
  // Old plug-ins only accumulate: the outputs are cleared before every call, so that renders alike.
  AEffectProcessProc processFloat = effect->processReplacing ? effect->processReplacing : effect->process;
  if (!result.usedDouble && !processFloat)
    throw HostError("plug-in '" + plugin.path() + "' has no process entry");

  // Checked for savedState too, so that a plug-in unable to save fails now and not after a long
  // render.
  if ((settings.state || settings.savedState) && !(effect->flags & effFlagsProgramChunks))
    throw HostError("plug-in '" + plugin.path() + "' does not keep its state in chunks");
  if (settings.state)
    loadProgramChunk(plugin, *settings.state, settings.warning);

  const double seconds = renderSeconds(sequence, settings);
  const std::int64_t totalFrames = std::llround(seconds * rate);
  EventSchedule schedule(sequence, rate, totalFrames);
  VstEventList list(schedule.size());
  // outF is needed in double mode as well: the results are converted into it for the statistics
  // and the sink. Its minimum of two channels gives a mono plug-in a right side to fill.
  ChannelBuffers<float> inF(inputs, block), outF(outputs, block);
  ChannelBuffers<double> inD(result.usedDouble ? inputs : 0, result.usedDouble ? block : 0);
  ChannelBuffers<double> outD(result.usedDouble ? outputs : 0, result.usedDouble ? block : 0);
  const std::size_t rightChannel = outputs > 1 ? 1 : 0;
  HostState& host = plugin.host();
  // The host's counter runs on across renders, so this render's share is the difference at the
  // end.
  const long echoedBefore = host.echoedMidiEvents;

  plugin.resume();
  plugin.startProcess();
  double sumSquares[2] = {0.0, 0.0};
  std::int64_t progressStep = 0;
  for (std::int64_t start = 0; start < totalFrames;) {
    // The last block may be shorter: 1000 frames in blocks of 512 make 512 and 488.
    const VstInt32 frames = static_cast<VstInt32>(std::min<std::int64_t>(block, totalFrames - start));
    // Must precede the events and the process call, during which the plug-in may ask the host for
    // the time.
    host.timeInfo = blockTimeInfo(sequence, rate, start, start == 0);
    result.eventsSent += schedule.queueBlock(start, frames, list);

    host.inProcess = true;
    if (list.size() > 0)
      plugin.dispatch(effProcessEvents, 0, 0, list.events());
    if (result.usedDouble) {
      // Inputs are cleared each time as well, in case the plug-in wrote into them.
      inD.clear();
      outD.clear();
      effect->processDoubleReplacing(effect, inD.pointers.data(), outD.pointers.data(), frames);
      for (std::size_t c = 0; c < 2; ++c)
        for (VstInt32 i = 0; i < frames; ++i)
          outF.data[c][static_cast<std::size_t>(i)] =
              static_cast<float>(outD.data[c == 1 ? rightChannel : 0][static_cast<std::size_t>(i)]);
    } else {
      inF.clear();
      outF.clear();
      processFloat(effect, inF.pointers.data(), outF.pointers.data(), frames);
      if (rightChannel == 0)
        std::copy_n(outF.data[0].begin(), frames, outF.data[1].begin());
    }
    host.inProcess = false;

    for (std::size_t c = 0; c < 2; ++c)
      for (VstInt32 i = 0; i < frames; ++i) {
        double v = outF.data[c][static_cast<std::size_t>(i)];
        sumSquares[c] += v * v;
        result.peak = std::max(result.peak, std::fabs(v));
      }
    // The sink gets pointers into buffers that the next block overwrites, so it must use or copy
    // the samples before returning.
    sink(outF.data[0].data(), outF.data[1].data(), frames);
    start += frames;
    result.frames = start;

    if (settings.progress && seconds >= kProgressMinSeconds) {
      // Integer tenths of the render. With 441000 frames and blocks of 512, step 1 is first
      // reached at frame 44544, about 1.01 s. A block that crosses several steps gives one report,
      // and the final step gives none.
      std::int64_t step = start * kProgressSteps / totalFrames;
      if (step > progressStep && step < kProgressSteps) {
        progressStep = step;
        settings.progress(static_cast<double>(start) / rate, seconds);
      }
    }
  }
  plugin.stopProcess();
  plugin.suspend();
  // Leaves the transport stopped for later queries, including those made while the state is saved
  // below.
  host.timeInfo.flags = (host.timeInfo.flags & ~kVstTransportPlaying) | kVstTransportChanged;

  for (std::size_t c = 0; c < 2; ++c)
    result.rms[c] = result.frames > 0 ? std::sqrt(sumSquares[c] / static_cast<double>(result.frames)) : 0.0;
  result.echoedMidiEvents = host.echoedMidiEvents - echoedBefore;

  if (settings.savedState)
    *settings.savedState = saveProgramChunk(plugin);
  return result;
}

std::vector<std::uint8_t> saveProgramChunk(PluginInstance& plugin)
{
  void* data = nullptr;
  const VstIntPtr size = plugin.dispatch(effGetChunk, kVstChunkIsProgram, 0, &data);
  if (size <= 0 || !data)
    throw HostError("plug-in '" + plugin.path() + "' gave no state chunk");
  if (static_cast<std::size_t>(size) > kMaxStateBytes)
    throw HostError("plug-in '" + plugin.path() + "' gave a state chunk of " + std::to_string(size) + " bytes");
  // The memory belongs to the plug-in and may change on a later call, hence the copy.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

} // namespace plughost
