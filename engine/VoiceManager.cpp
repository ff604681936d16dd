#include "engine/VoiceManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace syn {

VoiceManager::VoiceManager() { chooseChunkSize(1); }

VoiceManager::CommandRing::~CommandRing()
{
  // Commands still queued are destroyed without being run.
  Command* command = nullptr;
  while (queue.pop(command))
    delete command;
}

VoiceManager::~VoiceManager() = default;

bool VoiceManager::postCommand(Command* command) { return m_commands.queue.push(command); }

void VoiceManager::runPendingCommands()
{
  Command* command = nullptr;
  while (m_commands.queue.pop(command)) {
    std::unique_ptr<Command> owned(command);
    try {
      owned->execute();
    } catch (const std::exception& e) {
      // Commands run on the audio thread: a failed edit is reported and lost, never thrown into
      // the host's process call.
      std::fprintf(stderr, "TALVOSynth: an edit failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "TALVOSynth: an edit failed\n");
    }
  }
}

void VoiceManager::setVoiceCount(int32_t n)
{
  const int32_t count = std::clamp(n, static_cast<int32_t>(kMinVoices), static_cast<int32_t>(kMaxVoices));
  m_voices.clear();
  m_noteStamps.clear();
  m_lastStartedVoice = 0;
  m_noteCounter = 0;
  m_voices.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto voice = std::make_unique<Circuit>(m_prototype.name());
    *voice = m_prototype;
    voice->setVoiceIndexValue(static_cast<double>(i + 1) / count);
    m_voices.push_back(std::move(voice));
  }
  m_noteStamps.assign(static_cast<std::size_t>(count), -1);
  m_voiceCount.store(count, std::memory_order_release);
}

int32_t VoiceManager::chooseSubBlock(int32_t hostBlock, int32_t requested)
{
  const int32_t b = std::max(hostBlock, 1);
  const int32_t r = std::max(requested, 1);
  if (r >= b)
    return b;
  // Candidates are tried at growing distance from the request, the longer first at each
  // distance, longer ones only while shorter than the host block. Equivalent: the divisor of b
  // nearest to r (below b), the longer one winning a tie. Walking divisor pairs keeps this
  // O(sqrt(b)) for any request.
  int32_t best = 1;
  int64_t bestDistance = static_cast<int64_t>(r) - 1;
  auto consider = [&](int64_t q) {
    if (q >= b)
      return;
    const int64_t distance = q >= r ? q - r : r - q;
    if (distance < bestDistance || (distance == bestDistance && q > best)) {
      best = static_cast<int32_t>(q);
      bestDistance = distance;
    }
  };
  for (int64_t q = 1; q * q <= b; ++q) {
    if (b % q == 0) {
      consider(q);
      consider(b / q);
    }
  }
  return best;
}

void VoiceManager::chooseChunkSize(int32_t requested)
{
  const int32_t length = chooseSubBlock(m_hostBlockLength, requested);
  m_subBlockLength.store(length, std::memory_order_relaxed);
  m_tailInput.assign(2 * static_cast<std::size_t>(length), 0.0);
  for (auto& voice : m_voices)
    voice->resizeBlock(length);
  m_prototype.resizeBlock(length);
}

void VoiceManager::setHostBlockSize(int32_t n)
{
  m_hostBlockLength = std::max(n, 1);
  chooseChunkSize(subBlockSize());
}

void VoiceManager::setSampleRate(double sampleRate)
{
  for (auto& voice : m_voices)
    voice->setSampleRate(sampleRate);
  m_prototype.setSampleRate(sampleRate);
}

void VoiceManager::setTempo(double tempo)
{
  for (auto& voice : m_voices)
    voice->setTempo(tempo);
  m_prototype.setTempo(tempo);
}

void VoiceManager::render(const double* inL, const double* inR, double* outL, double* outR, int32_t frames)
{
  runPendingCommands();
  if (frames <= 0)
    return;
  std::fill_n(outL, frames, 0.0);
  std::fill_n(outR, frames, 0.0);

  // The voices that sound at the start of the block, in index order.
  std::array<Unit*, kMaxVoices> sounding{};
  int32_t count = 0;
  for (auto& voice : m_voices)
    if (count < kMaxVoices && voice->isSounding())
      sounding[static_cast<std::size_t>(count++)] = voice.get();
  if (count == 0)
    return;

  // The views live on the stack: every voice reads its inputs through them during this render,
  // and nothing may keep pointing at them afterwards.
  std::array<ReadOnlyBuffer, kMaxVoices> left{};
  std::array<ReadOnlyBuffer, kMaxVoices> right{};
  for (int32_t v = 0; v < count; ++v) {
    sounding[static_cast<std::size_t>(v)]->connectInput(0, &left[static_cast<std::size_t>(v)]);
    sounding[static_cast<std::size_t>(v)]->connectInput(1, &right[static_cast<std::size_t>(v)]);
  }

  const bool laned = m_lanes.prepare(sounding.data(), count);
  const int32_t length = subBlockSize();
  double* tailL = m_tailInput.data();
  double* tailR = tailL + length;
  for (int32_t offset = 0; offset < frames; offset += length) {
    const int32_t valid = std::min(length, frames - offset);
    const double* blockL = inL + offset;
    const double* blockR = inR + offset;
    if (valid < length) {
      // The last sub-block reaches past the frame count: the circuits still run a whole
      // sub-block, but read zero-padded copies and only the valid samples are summed.
      std::copy_n(blockL, valid, tailL);
      std::copy_n(blockR, valid, tailR);
      std::fill(tailL + valid, tailL + length, 0.0);
      std::fill(tailR + valid, tailR + length, 0.0);
      blockL = tailL;
      blockR = tailR;
    }
    for (int32_t v = 0; v < count; ++v) {
      left[static_cast<std::size_t>(v)].setData(blockL);
      right[static_cast<std::size_t>(v)].setData(blockR);
    }
    // Voices are independent: running them side by side gives each the samples it would render
    // alone, and the sums below add them in voice order.
    if (laned)
      m_lanes.processBlock();
    else
      sounding[0]->processBlocks(sounding.data(), count);
    for (int32_t v = 0; v < count; ++v) {
      Unit& voice = *sounding[static_cast<std::size_t>(v)];
      const double* voiceL = voice.outputPort(0).data();
      const double* voiceR = voice.outputPort(1).data();
      bool finite = true;
      for (int32_t i = 0; i < valid; ++i)
        finite = finite && std::isfinite(voiceL[i]) && std::isfinite(voiceR[i]);
      if (!finite) {
        // A circuit that produced a non-finite sample (a patch dividing by zero, a filter driven
        // past its limits) would poison the mix and keep its state poisoned: leave this voice's
        // part of the sub-block out and restart its processing state.
        voice.clearState();
        continue;
      }
      for (int32_t i = 0; i < valid; ++i) {
        outL[offset + i] += voiceL[i];
        outR[offset + i] += voiceR[i];
      }
    }
  }
  for (int32_t v = 0; v < count; ++v) {
    sounding[static_cast<std::size_t>(v)]->disconnectInput(0);
    sounding[static_cast<std::size_t>(v)]->disconnectInput(1);
  }
}

void VoiceManager::startNote(int32_t note, int32_t velocity)
{
  const int32_t n = static_cast<int32_t>(m_voices.size());
  if (n == 0)
    return;
  const int32_t start = std::clamp(m_lastStartedVoice, 0, n - 1);
  int32_t chosen = -1;
  for (int32_t k = 0; k < n && chosen < 0; ++k) {
    const int32_t v = (start + k) % n;
    if (!m_voices[static_cast<std::size_t>(v)]->isSounding())
      chosen = v;
  }
  if (chosen < 0) {
    int64_t bestScore = 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t v = (start + k) % n;
      const Circuit& voice = *m_voices[static_cast<std::size_t>(v)];
      const int64_t age = static_cast<int64_t>(m_noteCounter) - m_noteStamps[static_cast<std::size_t>(v)];
      int64_t score;
      switch (stealPolicy()) {
      case Newest: score = -age; break;
      case Highest: score = voice.note(); break;
      case Lowest: score = -static_cast<int64_t>(voice.note()); break;
      default: score = age; break;
      }
      if (!voice.keyDown())
        score += 1;
      if (chosen < 0 || score > bestScore) {
        chosen = v;
        bestScore = score;
      }
    }
  }
  Circuit& voice = *m_voices[static_cast<std::size_t>(chosen)];
  voice.noteOn(note, velocity);
  m_noteStamps[static_cast<std::size_t>(chosen)] = m_noteCounter;
  m_lastStartedVoice = chosen;
  ++m_noteCounter;
}

void VoiceManager::endNote(int32_t note)
{
  for (auto& voice : m_voices)
    if (voice->note() == note)
      voice->noteOff();
}

void VoiceManager::sendControlChange(int32_t controller, double value)
{
  for (auto& voice : m_voices)
    voice->controlChanged(controller, value);
  m_prototype.controlChanged(controller, value);
}

void VoiceManager::sendPitchBend(double bend)
{
  for (auto& voice : m_voices)
    voice->pitchBendChanged(bend);
  m_prototype.pitchBendChanged(bend);
}

std::vector<int32_t> VoiceManager::activeVoices() const
{
  std::vector<int32_t> active;
  for (std::size_t i = 0; i < m_voices.size(); ++i)
    if (m_voices[i]->isSounding())
      active.push_back(static_cast<int32_t>(i));
  return active;
}

void VoiceManager::setPrototype(const Circuit& circuit)
{
  m_prototype = circuit;
  setVoiceCount(voiceCount());
}

} // namespace syn
