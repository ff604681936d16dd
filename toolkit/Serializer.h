#pragma once
// A widget state serializer that keeps named, typed fields in one file.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/Widget.h"

namespace gui {

/// Named, typed fields in one file, open either for writing or for reading. Nothing in the system
/// saves widgets this way (the editor keeps its state as JSON); this is the small serializer that
/// the widgets' saveState and loadState slots are written against.
///
/// The file is a magic text followed by one record per field: the full name, the type tag and the
/// data, each as a 32-bit little-endian length and its bytes. Writing appends each record as it
/// is set; reading loads the records once, checking every length against the file's size, so a
/// damaged file is an error and never an allocation of what its lengths claim. Errors are
/// std::runtime_error texts that start with the file name in double quotes.
class FileSerializer : public StateSerializer {
public:
  enum class Mode { Read, Write };

  static constexpr const char* kMagic = "TALVOWS1";

  /// Opens (for writing: creates or truncates) the file; reading also loads its fields. With
  /// compatibility set, reading a field that the file lacks warns on standard error and gives
  /// false instead of throwing.
  FileSerializer(const std::string& path, Mode mode, bool compatibility = false);
  ~FileSerializer() override;
  FileSerializer(const FileSerializer&) = delete;
  FileSerializer& operator=(const FileSerializer&) = delete;

  void set(const std::string& name, bool value) override;
  void set(const std::string& name, int32_t value) override;
  void set(const std::string& name, float value) override;
  void set(const std::string& name, const std::string& value) override;
  void set(const std::string& name, const Vector2i& value) override;
  void set(const std::string& name, const Vector2f& value) override;
  void set(const std::string& name, const Color& value) override;

  bool get(const std::string& name, bool& value) override;
  bool get(const std::string& name, int32_t& value) override;
  bool get(const std::string& name, float& value) override;
  bool get(const std::string& name, std::string& value) override;
  bool get(const std::string& name, Vector2i& value) override;
  bool get(const std::string& name, Vector2f& value) override;
  bool get(const std::string& name, Color& value) override;

  void push(const std::string& name) override;
  void pop() override;

  /// Full names of the fields written or read so far, in name order.
  std::vector<std::string> fieldNames() const;

private:
  [[noreturn]] void fail(const std::string& what) const;
  /// Records a new field and appends it to the file.
  void put(const std::string& name, const char* tag, const std::string& data);
  /// The data of a field of that tag holding `words` 32-bit words (any number for a text); null
  /// when the field is missing in compatibility mode.
  const std::string* take(const std::string& name, const char* tag, std::size_t words);
  void load();

  std::string m_path;
  Mode m_mode;
  bool m_compatibility;
  std::FILE* m_file = nullptr;
  /// Full name to (tag, data).
  std::map<std::string, std::pair<std::string, std::string>> m_fields;
  std::vector<std::string> m_prefixes{""};
};

} // namespace gui
