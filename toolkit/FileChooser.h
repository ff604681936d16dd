#pragma once
// The common open/save file dialog of the toolkit, and the UTF-8 text of a code point.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gui {

/// Asks the user for a file to open (save false) or a name to save under. fileTypes lists
/// (extension, description) pairs in the order the dialog offers them ({"json", "TALVOSynth
/// theme"}); an open dialog with two or more types offers all of them together first. Returns the
/// chosen path, or an empty text when the user cancels or there is no dialog. Modal: blocks the
/// calling thread until the user answers. The dialog is the platform's (see
/// platform::setFileChooser, through which tests install their own).
std::string chooseFile(const std::vector<std::pair<std::string, std::string>>& fileTypes, bool save);

/// The UTF-8 bytes of a code point, followed by a zero byte: the zero-terminated text that draws
/// it. Below 0x80 (negative values included) only the low byte is stored; code points above
/// 0x10FFFF get the five- and six-byte forms of the original UTF-8 definition rather than a refusal.
std::array<char, 8> encodeUtf8(int32_t codepoint);

} // namespace gui
