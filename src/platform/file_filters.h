// The rules a file dialog applies to the program's filter texts and suggested names, kept apart
// from the toolkit so they can be tested on their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel::platform {

struct FileFilter {
  std::string name;                   // what the dialog lists, e.g. "Wallet file (*.json)"
  std::vector<std::string> patterns;  // shell patterns, e.g. "*.json"
};

// "name|pattern;pattern|name|pattern..." into its pairs. A name without a pattern after it is
// dropped; an empty name shows the patterns instead. "*.*" (every file, in the filters' own
// wording) becomes "*", since on Linux "*.*" would leave out names without a dot.
std::vector<FileFilter> ParseFileFilters(std::string_view text);

// The extension of a suggested file name (the text after its last "."), or "" when the last
// "." lies in a folder part or there is none.
std::string DefaultExtension(std::string_view suggested_name);

// The chosen path with ".ext" added when its own file name has no extension; unchanged when ext
// is empty or the name already has one.
std::string WithDefaultExtension(std::string_view path, std::string_view ext);

}  // namespace qel::platform
