#pragma once
// State and bank chunks: a growable byte buffer with length-prefixed texts and 32-bit integers.
#include <cstdint>
#include <string>

/// Growable byte buffer of a state or bank chunk. Integers are stored as 32-bit little-endian.
class StateChunk {
public:
  static constexpr int32_t kChunkPageSize = 4096;
  static constexpr int32_t kMagic = 0x70666674; // 'pfft'
  static constexpr int32_t kVersion = 0x10000;

  explicit StateChunk(int32_t pageSize = kChunkPageSize) : m_pageSize(pageSize) {}
  ~StateChunk();
  StateChunk(const StateChunk& other);
  StateChunk& operator=(const StateChunk& other);

  /// Sets the byte size; storage grows with headroom and shrinks only below a threshold.
  /// When storage cannot be obtained nothing changes. Returns the storage.
  uint8_t* resize(int32_t bytes, bool shrinkAllowed = true);
  /// Resizes (shrinking allowed) and zeroes the added bytes; returns the previous size.
  int32_t resizeZeroed(int32_t bytes);
  /// Appends the int32 length of the text and its bytes; returns the new size.
  int32_t putString(const std::string& text);
  /// Reads a length-prefixed text at a position; the position after it, or -1.
  int32_t getString(int32_t position, std::string& text) const;
  int32_t putInt32(int32_t value);
  int32_t putByte(uint8_t value);
  int32_t putBytes(const void* bytes, int32_t count);
  /// False when fewer than 4 bytes remain at the position.
  bool getInt32(int32_t position, int32_t& value) const;

  uint8_t* data() { return m_data; }
  const uint8_t* data() const { return m_data; }
  int32_t size() const { return m_size; }
  int32_t allocated() const { return m_allocated; }

private:
  uint8_t* m_data = nullptr;
  int32_t m_allocated = 0;
  int32_t m_size = 0;
  int32_t m_pageSize;
};

/// Empties the chunk and writes the magic and the version.
void WriteChunkHeader(StateChunk& chunk);
/// The chunk's version, advancing the position past the header; 0 for a chunk without one.
int32_t ReadChunkHeader(const StateChunk& chunk, int32_t& position);
