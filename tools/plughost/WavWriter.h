#pragma once
// WAV files written by the test host.
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace plughost {

/// A stereo 32-bit float WAV file written through libsndfile.
class WavWriter {
public:
  /// Creates (or truncates) the file; throws HostError when it cannot be written.
  WavWriter(const std::string& path, int sampleRate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void write(const float* left, const float* right, int frames);
  /// Finishes the header; throws HostError when that fails. Idempotent.
  void close();

private:
  std::string m_path;
  SNDFILE* m_file = nullptr;
  std::vector<float> m_interleaved;
};

} // namespace plughost
