/*
 * Writes stereo float samples to a WAV file, opened in the constructor and filled block by block.
 * Call close to learn whether finishing the file succeeded; the destructor also closes it but
 * reports nothing.
 */
#include "tools/plughost/WavWriter.h"

#include <sndfile.h>

#include "tools/plughost/HostError.h"

namespace plughost {

WavWriter::WavWriter(const std::string& path, int sampleRate) : m_path(path)
{
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  m_file = sf_open(path.c_str(), SFM_WRITE, &info);
  // No handle exists after a failed open, so the error text is asked for with null.
  if (!m_file)
    throw HostError("cannot write '" + path + "': " + sf_strerror(nullptr));
}

WavWriter::~WavWriter()
{
  if (m_file)
    sf_close(m_file);
}

void WavWriter::write(const float* left, const float* right, int frames)
{
  if (!m_file)
    throw HostError("cannot write '" + m_path + "': the file is closed");
  // Kept between calls, so blocks of equal size reuse the memory.
  m_interleaved.resize(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    m_interleaved[static_cast<std::size_t>(2 * i)] = left[i];
    m_interleaved[static_cast<std::size_t>(2 * i + 1)] = right[i];
  }
  if (sf_writef_float(m_file, m_interleaved.data(), frames) != frames)
    throw HostError("cannot write '" + m_path + "': " + sf_strerror(m_file));
}

void WavWriter::close()
{
  if (!m_file)
    return;
  SNDFILE* file = m_file;
  // Cleared before the close, so that a throw below cannot lead the destructor to close the handle
  // again.
  m_file = nullptr;
  if (sf_close(file) != 0)
    throw HostError("cannot finish '" + m_path + "'");
}

} // namespace plughost
