// Scratch folders for the benchmarks, removed when the program exits.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qel::bench {

// A fresh folder under the system's temporary folder, named <prefix>XXXXXX, removed with all it
// holds at exit. The list lives on the heap and is never destroyed: exit handlers run after the
// program's statics are gone, so they may not use any of them.
inline std::filesystem::path MakeTempFolder(std::string_view prefix) {
  static std::mutex* mu = new std::mutex;
  static auto* folders = new std::vector<std::filesystem::path>;
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  std::lock_guard lock(*mu);
  if (folders->empty()) {
    std::atexit([] {
      std::error_code ec;
      for (const auto& folder : *folders) std::filesystem::remove_all(folder, ec);
    });
  }
  folders->emplace_back(tmpl);
  return tmpl;
}

}  // namespace qel::bench
