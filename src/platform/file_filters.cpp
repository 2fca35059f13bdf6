/*
 * Plain string work, with no toolkit calls or shared state: it turns a filter text into name and
 * pattern pairs and carries a suggested name's extension over to a path typed without one.
 */
#include "platform/file_filters.h"

namespace qel::platform {
namespace {

// Empty fields are kept, so "a||b" gives three parts and an empty text gives one; pairing by
// position depends on that.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(sep, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::vector<FileFilter> ParseFileFilters(std::string_view text) {
  std::vector<FileFilter> filters;
  if (text.empty()) return filters;
  const std::vector<std::string> fields = split(text, '|');
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    FileFilter filter;
    for (const std::string& p : split(fields[i + 1], ';')) {
      if (p.empty()) continue;
      filter.patterns.push_back(p == "*.*" ? "*" : p);
    }
    if (filter.patterns.empty()) continue;
    filter.name = fields[i].empty() ? fields[i + 1] : fields[i];
    filters.push_back(std::move(filter));
  }
  return filters;
}

std::string DefaultExtension(std::string_view suggested_name) {
  // i stays one past the character looked at, so the unsigned count can stop at 0: "a.json"
  // matches at i = 2 and gives "json".
  for (std::size_t i = suggested_name.size(); i > 0; --i) {
    const char c = suggested_name[i - 1];
    if (c == '.') return std::string(suggested_name.substr(i));
    if (c == '/' || c == '\\') break;
  }
  return {};
}

std::string WithDefaultExtension(std::string_view path, std::string_view ext) {
  std::string out(path);
  if (ext.empty()) return out;
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Any dot counts, even a leading one, so ".wallet" stays as it is.
  if (name.empty() || name.find('.') != std::string_view::npos) return out;
  out += '.';
  out += ext;
  return out;
}

}  // namespace qel::platform
