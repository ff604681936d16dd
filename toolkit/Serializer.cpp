/*
 * Stores named, typed values as length-prefixed records in a binary file and reads them back. Each
 * setter encodes its value to bytes and hands them to put, which adds the current prefix, refuses
 * duplicates and appends the record. In read mode the constructor loads the whole file into a map,
 * and each getter asks take for bytes whose tag and size are already checked, then decodes them.
 * Both directions share the prefix stack, so a reader has to push the same names as the writer
 * did.
 */
#include "toolkit/Serializer.h"

#include <cstring>
#include <iostream>
#include <stdexcept>

namespace gui {

namespace {

// The tags are written into the file and compared as exact text on reading, so changing one makes
// fields stored under the old tag fail with a type error.
constexpr const char* kBoolTag = "b8";
constexpr const char* kIntTag = "u32";
constexpr const char* kFloatTag = "f32";
constexpr const char* kTextTag = "Vc8";
constexpr const char* kIntPairTag = "Mu32";
constexpr const char* kColorTag = "Mf32";
constexpr const char* kFloatPairTag = "Pf32f32";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

/// Little-endian 32-bit words: a value, or a matrix column (rows, 1 column, then the rows).
std::string words(std::initializer_list<uint32_t> values)
{
  std::string bytes;
  // Lowest byte first, whatever the machine's own byte order: 258 becomes the bytes 2, 1, 0, 0.
  for (uint32_t v : values)
    for (int shift = 0; shift < 32; shift += 8)
      bytes += static_cast<char>(v >> shift);
  return bytes;
}

uint32_t wordAt(const std::string& bytes, std::size_t index)
{
  // The index counts words, not bytes, and is not checked here: the caller guarantees 4 * index +
  // 4 bytes. The cast to unsigned char matters because a negative char would be sign-extended and
  // overwrite the higher bits.
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(bytes[4 * index + std::size_t(i)]);
  return v;
}

uint32_t bitsOf(float value)
{
  // Copying the bits keeps every float exact through the file, negative zero included, and avoids
  // reading a float through an integer pointer, which the language leaves undefined.
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float floatOf(uint32_t bits)
{
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

} // namespace

FileSerializer::FileSerializer(const std::string& path, Mode mode, bool compatibility)
    : m_path(path), m_mode(mode), m_compatibility(compatibility)
{
  // Binary mode, so that no platform translates line-end bytes inside the data.
  m_file = std::fopen(path.c_str(), mode == Mode::Write ? "wb" : "rb");
  if (!m_file)
    fail(mode == Mode::Write ? ": unable to open for writing!" : ": unable to open for reading!");
  try {
    if (mode == Mode::Write) {
      if (std::fputs(kMagic, m_file) < 0)
        fail(": I/O error while attempting to write " + std::to_string(std::strlen(kMagic)) + " bytes.");
    } else {
      load();
    }
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the file has to be closed here.
    std::fclose(m_file);
    throw;
  }
}

FileSerializer::~FileSerializer() { std::fclose(m_file); }

void FileSerializer::fail(const std::string& what) const { throw std::runtime_error(quoted(m_path) + what); }

void FileSerializer::load()
{
  std::string file;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
    file.append(buffer, n);
  if (std::ferror(m_file))
    fail(": I/O error while attempting to read " + std::to_string(sizeof buffer) + " bytes.");
  const std::size_t magicSize = std::strlen(kMagic);
  // A file shorter than the magic text compares unequal too, so an empty file ends here.
  if (file.compare(0, magicSize, kMagic) != 0)
    fail(": not a widget state file!");
  std::size_t at = magicSize;
  // Returns the next length-prefixed piece and moves past it. Since at never exceeds the file's
  // size, the subtractions cannot wrap, and each length is checked before it is used. A length of
  // 0 gives an empty string.
  auto next = [&] {
    if (file.size() - at < 4)
      fail(": I/O error while attempting to read 4 bytes.");
    const uint32_t length = wordAt(file.substr(at, 4), 0);
    at += 4;
    if (file.size() - at < length)
      fail(": I/O error while attempting to read " + std::to_string(length) + " bytes.");
    at += length;
    return file.substr(at - length, length);
  };
  while (at < file.size()) {
    std::string name = next();
    std::string tag = next();
    // The braces evaluate left to right, so the data is read after the tag. If a name occurs
    // twice, the later record replaces the earlier one.
    m_fields[name] = {std::move(tag), next()};
  }
}

void FileSerializer::put(const std::string& name, const char* tag, const std::string& data)
{
  if (m_mode != Mode::Write)
    fail(": not open for writing!");
  const std::string full = m_prefixes.back() + name;
  if (m_fields.count(full))
    fail(": field named " + quoted(full) + " already exists!");
  // The record is built whole and written in one call. A true bool named "on" takes 17 bytes: 4 +
  // 2 for the name, 4 + 2 for the tag and 4 + 1 for the data.
  std::string record;
  for (const std::string& part : {full, std::string(tag), data})
    record += words({static_cast<uint32_t>(part.size())}) + part;
  if (std::fwrite(record.data(), 1, record.size(), m_file) != record.size() || std::fflush(m_file) != 0)
    fail(": I/O error while attempting to write " + std::to_string(record.size()) + " bytes.");
  // Entered only after the write and flush succeed, so the map lists nothing that failed to be
  // written.
  m_fields[full] = {tag, data};
}

const std::string* FileSerializer::take(const std::string& name, const char* tag, std::size_t wordCount)
{
  if (m_mode != Mode::Read)
    fail(": not open for reading!");
  const std::string full = m_prefixes.back() + name;
  const auto it = m_fields.find(full);
  if (it == m_fields.end()) {
    const std::string what = ": unable to find field named " + quoted(full) + "!";
    if (!m_compatibility)
      fail(what);
    std::cerr << "Warning: " << quoted(m_path) << what << std::endl;
    return nullptr;
  }
  const auto& [storedTag, data] = it->second;
  // A wrong type throws even in compatibility mode, which forgives only missing fields.
  if (storedTag != tag)
    fail(": field named " + quoted(full) + " has an incompatible type (expected " + quoted(tag) + ", got " +
         quoted(storedTag) + ")!");
  // The getters index into the data without checks of their own and rely on this exact size. A
  // text carries its own length first: "abc" is 4 + 3 = 7 bytes. Text data under 4 bytes can never
  // match the expected size and is rejected.
  std::size_t expected = 4 * wordCount;
  if (storedTag == kBoolTag)
    expected = 1;
  else if (storedTag == kTextTag)
    expected = 4 + (data.size() < 4 ? 0 : std::size_t{wordAt(data, 0)});
  if (data.size() != expected)
    fail(": I/O error while attempting to read " + std::to_string(expected) + " bytes.");
  // Points into m_fields, which does not change after loading in read mode.
  return &data;
}

void FileSerializer::set(const std::string& name, bool value)
{
  put(name, kBoolTag, std::string(1, value ? '\1' : '\0'));
}

void FileSerializer::set(const std::string& name, int32_t value)
{
  put(name, kIntTag, words({static_cast<uint32_t>(value)}));
}

void FileSerializer::set(const std::string& name, float value) { put(name, kFloatTag, words({bitsOf(value)})); }

void FileSerializer::set(const std::string& name, const std::string& value)
{
  put(name, kTextTag, words({static_cast<uint32_t>(value.size())}) + value);
}

void FileSerializer::set(const std::string& name, const Vector2i& value)
{
  // 16 bytes: rows, columns, x and y. The getter therefore takes its values from words 2 and 3.
  put(name, kIntPairTag, words({2, 1, static_cast<uint32_t>(value.x), static_cast<uint32_t>(value.y)}));
}

void FileSerializer::set(const std::string& name, const Vector2f& value)
{
  // Unlike the integer pair, this has no rows and columns in front, so x is word 0.
  put(name, kFloatPairTag, words({bitsOf(value.x), bitsOf(value.y)}));
}

void FileSerializer::set(const std::string& name, const Color& value)
{
  put(name, kColorTag, words({4, 1, bitsOf(value.r), bitsOf(value.g), bitsOf(value.b), bitsOf(value.a)}));
}

bool FileSerializer::get(const std::string& name, bool& value)
{
  const std::string* data = take(name, kBoolTag, 0);
  // In every getter a missing field leaves the caller's value untouched and returns false.
  if (data)
    value = (*data)[0] != 0;
  return data;
}

bool FileSerializer::get(const std::string& name, int32_t& value)
{
  const std::string* data = take(name, kIntTag, 1);
  if (data)
    value = static_cast<int32_t>(wordAt(*data, 0));
  return data;
}

bool FileSerializer::get(const std::string& name, float& value)
{
  const std::string* data = take(name, kFloatTag, 1);
  if (data)
    value = floatOf(wordAt(*data, 0));
  return data;
}

bool FileSerializer::get(const std::string& name, std::string& value)
{
  const std::string* data = take(name, kTextTag, 0);
  if (data)
    value = data->substr(4);
  return data;
}

bool FileSerializer::get(const std::string& name, Vector2i& value)
{
  const std::string* data = take(name, kIntPairTag, 4);
  if (data)
    value = {static_cast<int32_t>(wordAt(*data, 2)), static_cast<int32_t>(wordAt(*data, 3))};
  return data;
}

bool FileSerializer::get(const std::string& name, Vector2f& value)
{
  const std::string* data = take(name, kFloatPairTag, 2);
  if (data)
    value = {floatOf(wordAt(*data, 0)), floatOf(wordAt(*data, 1))};
  return data;
}

bool FileSerializer::get(const std::string& name, Color& value)
{
  const std::string* data = take(name, kColorTag, 6);
  if (data)
    value = {floatOf(wordAt(*data, 2)), floatOf(wordAt(*data, 3)), floatOf(wordAt(*data, 4)),
             floatOf(wordAt(*data, 5))};
  return data;
}

// Prefixes accumulate: pushing "a" and then "b" makes a field "c" into "a.b.c".
void FileSerializer::push(const std::string& name) { m_prefixes.push_back(m_prefixes.back() + name + "."); }

void FileSerializer::pop()
{
  // The empty root prefix stays even after an extra pop, because put and take read the last
  // element unconditionally.
  if (m_prefixes.size() > 1)
    m_prefixes.pop_back();
}

std::vector<std::string> FileSerializer::fieldNames() const
{
  std::vector<std::string> names;
  for (const auto& field : m_fields)
    names.push_back(field.first);
  return names;
}

} // namespace gui
