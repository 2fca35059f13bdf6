// Parsing a JSON file while it is read, for files too large to hold twice in memory: the text is
// never held whole, and a callback may drop parts of the document (for example decode each row
// of a long list and keep only the decoded form).
#pragma once

#include <cstddef>
#include <filesystem>

#include "util/error.h"
#include "util/json.h"

namespace qel::util {

// Parses the file as one JSON text (nothing but white space may follow it). The callback is
// nlohmann's: it sees every event with its depth and returns false to leave a value out of the
// result. A file longer than max_bytes fails with "%s is too large to be read".
Result<Json> ParseJSONFile(const std::filesystem::path& path, std::size_t max_bytes,
                           const Json::parser_callback_t& callback = nullptr);

}  // namespace qel::util
