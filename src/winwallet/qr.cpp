/*
 * Turns text into a grid of QR modules and renders that grid either as a base64 PNG data URI or as
 * lines of block characters. Both renderers start from EncodeQR, which adds the light border
 * itself, so neither has to draw a margin. Failures come back as error results, and the C
 * libraries' objects are held by owning pointers so that early returns release them.
 */
#include "winwallet/qr.h"

#include <qrencode.h>
#include <sodium.h>
#include <spng.h>

#include <cerrno>
#include <memory>

namespace qel::winwallet {
namespace {

constexpr int kQuietZone = 4;

struct QRcodeDeleter {
  void operator()(QRcode* q) const { QRcode_free(q); }
};
struct SpngDeleter {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

util::Result<std::string> EncodePNG(const QRGrid& grid, int size) {
  // One bit per pixel, grey: 1 is white. Each pixel takes the module it falls on.
  const std::size_t stride = (static_cast<std::size_t>(size) + 7) / 8;
  // Zero means black, so only light modules need a write below; the unused bits at the end of a
  // row stay 0.
  std::vector<unsigned char> pixels(stride * static_cast<std::size_t>(size), 0);
  for (int y = 0; y < size; ++y) {
    // Multiplying before dividing keeps the scaling exact, and y < size keeps the result below
    // grid.size. With a 29-module grid and 290 pixels, row 15 gives 15 * 29 / 290 = 1. When size
    // is below grid.size, some modules get no pixel at all.
    const int my = static_cast<int>(static_cast<long long>(y) * grid.size / size);
    for (int x = 0; x < size; ++x) {
      const int mx = static_cast<int>(static_cast<long long>(x) * grid.size / size);
      // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1 of the row.
      if (!grid.At(mx, my)) pixels[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
  }
  std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return util::fail("could not make the PNG encoder");
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(size);
  ihdr.height = static_cast<std::uint32_t>(size);
  ihdr.bit_depth = 1;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  spng_set_ihdr(ctx.get(), &ihdr);
  if (int rc = spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) {
    return util::fail(std::string("PNG encoding failed: ") + spng_strerror(rc));
  }
  size_t len = 0;
  int rc = 0;
  void* png = spng_get_png_buffer(ctx.get(), &len, &rc);
  if (png == nullptr) return util::fail(std::string("PNG encoding failed: ") + spng_strerror(rc));
  std::string out(static_cast<const char*>(png), len);
  // The encoder hands over a malloc'd buffer that spng_ctx_free does not release, so it is freed
  // here once copied.
  std::free(png);
  return out;
}

}  // namespace

util::Result<QRGrid> EncodeQR(std::string_view text) {
  if (text.empty()) return util::fail("no data to encode");
  // Version 0 asks for the smallest symbol that fits. Text is split into numeric,
  // alphanumeric and byte segments where that makes the symbol smaller; text holding a NUL byte
  // can only go in one byte segment.
  const std::string owned(text);
  std::unique_ptr<QRcode, QRcodeDeleter> code(
      owned.find('\0') == std::string::npos
          ? QRcode_encodeString(owned.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)
          : QRcode_encodeData(static_cast<int>(owned.size()), reinterpret_cast<const unsigned char*>(owned.data()), 0,
                              QR_ECLEVEL_M));
  if (!code) {
    if (errno == ERANGE) return util::fail("content too long to encode");
    return util::fail("could not encode the QR code");
  }
  QRGrid grid;
  // The border counts on both sides: the smallest symbol, 21 modules wide, becomes a grid of 29.
  grid.size = code->width + 2 * kQuietZone;
  grid.dark.assign(static_cast<std::size_t>(grid.size) * grid.size, false);
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // Only the lowest bit of a libqrencode module byte is its colour; the other bits describe
      // the module's role and must be masked off.
      grid.dark[static_cast<std::size_t>(y + kQuietZone) * grid.size + x + kQuietZone] =
          code->data[y * code->width + x] & 1;
    }
  }
  return grid;
}

util::Result<std::string> QRDataURI(std::string_view text, int size) {
  if (size < 1) return util::fail("the QR image size must be at least one pixel");
  auto grid = EncodeQR(text);
  if (!grid) return util::fail(grid.error());
  auto png = EncodePNG(*grid, size);
  if (!png) return util::fail(png.error());
  // This length includes the terminating NUL: 3 input bytes give 5, of which 4 are kept after the
  // resize.
  const std::size_t b64_len = sodium_base64_ENCODED_LEN(png->size(), sodium_base64_VARIANT_ORIGINAL);
  std::string b64(b64_len, '\0');
  sodium_bin2base64(b64.data(), b64_len, reinterpret_cast<const unsigned char*>(png->data()), png->size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64_len - 1);  // drop the terminating NUL
  return "data:image/png;base64," + b64;
}

util::Result<std::string> QRTerminal(std::string_view text) {
  auto grid = EncodeQR(text);
  if (!grid) return util::fail(grid.error());
  std::string out;
  // QR widths are odd and the border adds 8, so the last row has no partner: 29 rows make 15
  // lines, the last drawn from upper halves.
  for (int y = 0; y < grid->size; y += 2) {
    for (int x = 0; x < grid->size; ++x) {
      const bool upper = grid->At(x, y);
      const bool has_lower = y + 1 < grid->size;
      const bool lower = has_lower && grid->At(x, y + 1);
      if (!upper && has_lower && !lower) {
        out += "\u2588";  // both light: full block
      } else if (!upper) {
        out += "\u2580";  // light above, dark or nothing below: upper half
      } else if (has_lower && !lower) {
        out += "\u2584";  // dark above, light below: lower half
      } else {
        out += ' ';
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace qel::winwallet
