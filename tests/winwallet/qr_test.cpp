/*
 * Checks the QR code by reading its output back and comparing it with the module grid from
 * EncodeQR. A PNG travels from the data URI through base64 and libspng to grey pixels, which are
 * sampled at the module centres. The terminal drawing is split into lines and matched character by
 * character. The grid itself is checked for its size, its quiet zone and one finder corner.
 */
#include "winwallet/qr.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <spng.h>

#include <memory>

namespace qel::winwallet {
namespace {

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<unsigned char> gray;  // 8-bit grey, row by row
};

// Decodes with libspng, independently of how the encoder packed the pixels.
Image DecodePNG(const std::string& png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
  size_t len = 0;
  EXPECT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_G8, &len), 0);
  Image img{ihdr.width, ihdr.height, std::vector<unsigned char>(len)};
  EXPECT_EQ(spng_decode_image(ctx.get(), img.gray.data(), len, SPNG_FMT_G8, 0), 0);
  return img;
}

std::string DataURIToPNG(const std::string& uri) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_EQ(uri.substr(0, prefix.size()), prefix);
  std::string b64 = uri.substr(prefix.size());
  // Base64 turns four characters into at most three bytes, so a buffer as long as the text has
  // room to spare; the resize below cuts it to the decoded length.
  std::string bin(b64.size(), '\0');
  size_t bin_len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), b64.data(), b64.size(),
                              nullptr, &bin_len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  bin.resize(bin_len);
  return bin;
}

TEST(QRDataURI, PNGHasTheRequestedSizeAndShowsTheModules) {
  const std::string text = "qel:0x00112233445566778899aabbccddeeff00112233?amount=12.5";
  auto grid = EncodeQR(text).value();
  for (int size : {512, 640, 250, 37}) {
    auto uri = QRDataURI(text, size);
    ASSERT_TRUE(uri) << size;
    Image img = DecodePNG(DataURIToPNG(*uri));
    ASSERT_EQ(img.width, static_cast<std::uint32_t>(size));
    ASSERT_EQ(img.height, static_cast<std::uint32_t>(size));
    // The pixel at the centre of every module is black exactly for dark modules.
    const double scale = static_cast<double>(size) / grid.size;
    // Below two pixels a module the centre sample says little, so only the image size is checked.
    // 37 pixels always ends here: even the smallest grid, 21 + 8 modules, gives 37 / 29, about
    // 1.3.
    if (scale < 2) continue;
    for (int my = 0; my < grid.size; ++my) {
      for (int mx = 0; mx < grid.size; ++mx) {
        // With a scale of 10, module 3 covers pixels 30 to 39 and is sampled at 35.
        int px = static_cast<int>((mx + 0.5) * scale), py = static_cast<int>((my + 0.5) * scale);
        ASSERT_EQ(img.gray[static_cast<std::size_t>(py) * size + px] == 0, grid.At(mx, my))
            << "size " << size << " module " << mx << "," << my;
      }
    }
  }
}

TEST(EncodeQR, QuietZoneAndSmallestVersion) {
  auto grid = EncodeQR("0x00112233445566778899aabbccddeeff00112233").value();
  // 42 bytes at level M fit version 3 (29 modules) + 2 x 4 quiet modules.
  EXPECT_EQ(grid.size, 37);
  // i runs along a side and q goes inwards from it, so one pass covers all four margins.
  for (int i = 0; i < grid.size; ++i) {
    for (int q = 0; q < 4; ++q) {
      EXPECT_FALSE(grid.At(i, q) || grid.At(q, i) || grid.At(i, grid.size - 1 - q) || grid.At(grid.size - 1 - q, i));
    }
  }
  EXPECT_TRUE(grid.At(4, 4));  // corner of the top-left finder pattern
  EXPECT_EQ(EncodeQR("a").value().size, 21 + 8);
}

TEST(EncodeQR, TooLongOrEmpty) {
  // The largest QR version holds fewer than 3000 bytes, so 5000 fail at any level.
  auto too_long = QRDataURI(std::string(5000, 'x'), 512);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(), "content too long to encode");
  ASSERT_FALSE(QRTerminal(std::string(5000, 'x')));
  EXPECT_FALSE(EncodeQR(""));
}

TEST(QRTerminal, LinesAndHalfBlocks) {
  const std::string text = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";
  auto grid = EncodeQR(text).value();
  auto drawn = QRTerminal(text).value();
  ASSERT_EQ(drawn.back(), '\n');
  std::vector<std::string> lines;
  // The newline asserted above ends this loop: without it find would return npos, and npos + 1
  // wraps back to 0.
  for (std::size_t start = 0; start < drawn.size();) {
    auto end = drawn.find('\n', start);
    lines.push_back(drawn.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), static_cast<std::size_t>((grid.size + 1) / 2));
  // Decode each line back into module pairs and compare with the grid.
  for (std::size_t row = 0; row < lines.size(); ++row) {
    // A byte offset, not a column: a block character takes three bytes in UTF-8 and a space one.
    std::size_t i = 0;
    for (int x = 0; x < grid.size; ++x) {
      bool upper = grid.At(x, static_cast<int>(2 * row));
      bool has_lower = static_cast<int>(2 * row + 1) < grid.size;
      // The grid has an odd number of rows, so the last line has no lower row; it counts as dark
      // and stays unpainted.
      bool lower = has_lower ? grid.At(x, static_cast<int>(2 * row + 1)) : true;
      // Light modules are painted and dark ones left as background.
      std::string want = !upper && !lower ? "\u2588" : !upper ? "\u2580" : !lower ? "\u2584" : " ";
      ASSERT_EQ(lines[row].compare(i, want.size(), want), 0) << "row " << row << " col " << x;
      i += want.size();
    }
    EXPECT_EQ(i, lines[row].size());
  }
  // The last grid row is quiet zone, hence light in every column.
  std::string all_upper;
  for (int x = 0; x < grid.size; ++x) all_upper += "\u2580";
  EXPECT_EQ(lines.back(), all_upper);
}

}  // namespace
}  // namespace qel::winwallet
