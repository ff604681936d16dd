#pragma once
// File dialogs: zenity started with an argument vector, or a chooser that tests inject.
#include <functional>
#include <string>
#include <vector>

namespace platform {

/// One entry of a file dialog's type list: "json" and "TALVOSynth theme".
struct FileType {
  std::string extension;
  std::string description;
};

/// Asks the user for a file to open (save false) or a name to save under, and returns the path,
/// or an empty text when the user cancels or there is no dialog to show.
using FileChooser = std::function<std::string(const std::vector<FileType>& types, bool save)>;

/// The common file dialog: the installed chooser (see setFileChooser), else zenity when it is on
/// PATH. Modal: blocks the calling thread until the user answers.
std::string chooseFile(const std::vector<FileType>& types, bool save);

/// Replaces the chooser that chooseFile uses (tests, headless runs); an empty one restores zenity.
/// Returns the previous one (empty for zenity).
FileChooser setFileChooser(FileChooser chooser);

/// The zenity argument vector (program name first) for a dialog: an open dialog with two or more
/// types lists first one entry for all of them, then one entry per type.
std::vector<std::string> zenityArguments(const std::vector<FileType>& types, bool save);

/// Runs zenity with those arguments, without a shell, and returns the path it prints; empty when
/// zenity is missing, fails or is cancelled.
std::string chooseFileWithZenity(const std::vector<FileType>& types, bool save);

} // namespace platform
