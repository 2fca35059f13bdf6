// QR codes of a text: as a PNG data URI for the page, and drawn with block characters for the
// terminal. Error-correction level M, the smallest version that holds the text, quiet zone 4.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace qel::winwallet {

// The module grid, quiet zone included, row by row; true for a dark module.
struct QRGrid {
  int size = 0;
  std::vector<bool> dark;
  bool At(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// Errors: "content too long to encode", "no data to encode".
util::Result<QRGrid> EncodeQR(std::string_view text);

// "data:image/png;base64," + a size x size PNG, black on white, each pixel showing the module
// it falls on.
util::Result<std::string> QRDataURI(std::string_view text, int size);

// Two module rows per text line; light modules drawn filled, so the code reads light-on-dark.
util::Result<std::string> QRTerminal(std::string_view text);

}  // namespace qel::winwallet
