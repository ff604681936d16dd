/*
 * Keeps a chunk in one heap block that is written at its end and read back by byte position. The
 * put methods all append through putBytes, which grows the block with resize, while the reads
 * check a caller-held position and leave the chunk unchanged. A failed allocation shows only as an
 * unchanged size, so callers compare sizes after each write. Storage may move in resize, so a
 * pointer into it holds only until the next size change.
 */
#include "plugin/StateChunk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int64_t kAllocationPage = 4096;
constexpr int64_t kAllocatorOverhead = 96; // storage plus this fills whole pages
constexpr int64_t kMaxHeadroom = 4194304;

// Shifts fix the byte order whatever the processor's own: kMagic, 0x70666674, is stored as 74 66
// 66 70.
void storeInt32(uint8_t* at, int32_t value)
{
  const uint32_t v = static_cast<uint32_t>(value);
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}

int32_t loadInt32(const uint8_t* at)
{
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}
} // namespace

StateChunk::~StateChunk() { std::free(m_data); }

StateChunk::StateChunk(const StateChunk& other) : m_pageSize(other.m_pageSize)
{
  resize(other.m_size);
  if (m_size == other.m_size && m_size > 0)
    std::memcpy(m_data, other.m_data, static_cast<std::size_t>(m_size));
}

StateChunk& StateChunk::operator=(const StateChunk& other)
{
  if (this != &other) {
    // Only size and bytes are taken over; the target keeps its own m_pageSize, and its old content
    // if storage cannot be obtained.
    resize(other.m_size);
    if (m_size == other.m_size && m_size > 0)
      std::memcpy(m_data, other.m_data, static_cast<std::size_t>(m_size));
  }
  return *this;
}

uint8_t* StateChunk::resize(int32_t bytes, bool shrinkAllowed)
{
  const int64_t n = std::max<int32_t>(bytes, 0);
  if (n == m_size)
    return m_data;
  int64_t threshold = 0;
  // With 100000 bytes allocated and 4096-byte pages this is min(50000, 83616) = 50000: shrinking
  // to 60000 keeps the block, 40000 reallocates. Small blocks get 1, so only size 0 releases them.
  if (shrinkAllowed && n < m_size)
    threshold = std::max<int64_t>(1, std::min<int64_t>(m_allocated / 2, m_allocated - 4LL * m_pageSize));
  if (n > m_allocated || n < threshold) {
    if (n == 0) {
      std::free(m_data);
      m_data = nullptr;
      m_allocated = 0;
    } else {
      int64_t allocated;
      if (m_pageSize > 4095) {
        // For n = 10000 the headroom is 5000 rounded down to 4096, and 14192 rounds down to 12288,
        // less 96 = 12192 bytes. Headroom of at least one page outweighs the rounding loss, so the
        // result stays above n.
        int64_t headroom = std::max<int64_t>(n / 2, m_pageSize) / kAllocationPage * kAllocationPage;
        headroom = std::clamp<int64_t>(headroom, kAllocationPage, kMaxHeadroom);
        allocated = (n + kAllocatorOverhead + headroom) / kAllocationPage * kAllocationPage - kAllocatorOverhead;
      } else {
        allocated = n + std::max<int64_t>(n / 2, m_pageSize);
      }
      if (allocated > INT32_MAX)
        allocated = INT32_MAX;
      if (allocated < n)
        return m_data; // the size cannot be held in a 32-bit count
      void* grown = std::realloc(m_data, static_cast<std::size_t>(allocated));
      if (!grown) {
        // A failed realloc leaves the old block valid, so its bytes can still be copied, or kept
        // if this fails too.
        grown = std::malloc(static_cast<std::size_t>(allocated));
        if (!grown)
          return m_data;
        std::memcpy(grown, m_data, static_cast<std::size_t>(std::min<int64_t>(n, m_size)));
        std::free(m_data);
      }
      m_data = static_cast<uint8_t*>(grown);
      m_allocated = static_cast<int32_t>(allocated);
    }
  }
  m_size = static_cast<int32_t>(n);
  return m_data;
}

int32_t StateChunk::resizeZeroed(int32_t bytes)
{
  const int32_t previous = m_size;
  resize(bytes, true);
  if (m_size > previous)
    std::memset(m_data + previous, 0, static_cast<std::size_t>(m_size - previous));
  return previous;
}

int32_t StateChunk::putBytes(const void* bytes, int32_t count)
{
  if (count <= 0)
    return m_size;
  const int32_t at = m_size;
  // Summed in 64 bits, because the int32 addition below must not overflow.
  if (static_cast<int64_t>(at) + count > INT32_MAX)
    return m_size;
  resize(at + count, false);
  if (m_size == at + count)
    std::memcpy(m_data + at, bytes, static_cast<std::size_t>(count));
  return m_size;
}

int32_t StateChunk::putInt32(int32_t value)
{
  uint8_t bytes[4];
  storeInt32(bytes, value);
  return putBytes(bytes, 4);
}

int32_t StateChunk::putByte(uint8_t value) { return putBytes(&value, 1); }

int32_t StateChunk::putString(const std::string& text)
{
  const std::size_t length = std::strlen(text.c_str()); // up to the first NUL, as a C string
  if (length > static_cast<std::size_t>(INT32_MAX) - 4 - static_cast<std::size_t>(m_size))
    return m_size; // cannot be held with a 32-bit length
  const int32_t before = m_size;
  putInt32(static_cast<int32_t>(length));
  // Without its length prefix the text could not be read back, so nothing more is appended.
  if (m_size != before + 4)
    return m_size;
  return putBytes(text.data(), static_cast<int32_t>(length));
}

bool StateChunk::getInt32(int32_t position, int32_t& value) const
{
  // A position of -1 from an earlier failed read is refused here, so failures carry through
  // chained reads.
  if (position < 0 || static_cast<int64_t>(m_size) - position < 4)
    return false;
  value = loadInt32(m_data + position);
  return true;
}

int32_t StateChunk::getString(int32_t position, std::string& text) const
{
  text.clear();
  int32_t length = 0;
  if (!getInt32(position, length))
    return -1;
  const int64_t end = static_cast<int64_t>(position) + 4 + length;
  if (end <= m_size && length > 0) {
    const char* start = reinterpret_cast<const char*>(m_data + position + 4);
    // The text ends at the first NUL, but the returned position still skips the full stored
    // length.
    text.assign(start, strnlen(start, static_cast<std::size_t>(length)));
  }
  // A negative length, or one that runs past the end, gives an empty text and a position that no
  // later read can use (never one that moves backwards).
  if (end > m_size || length < 0)
    return -1;
  return static_cast<int32_t>(end);
}

void WriteChunkHeader(StateChunk& chunk)
{
  chunk.resize(0, true);
  chunk.putInt32(StateChunk::kMagic);
  chunk.putInt32(StateChunk::kVersion);
}

int32_t ReadChunkHeader(const StateChunk& chunk, int32_t& position)
{
  int32_t magic = 0;
  // The position stays put here, so a chunk without a header can be read from the same place.
  if (!chunk.getInt32(position, magic) || magic != StateChunk::kMagic)
    return 0;
  int32_t version = 0;
  if (!chunk.getInt32(position + 4, version)) {
    position = -1;
    return 0;
  }
  position += 8;
  return version;
}
