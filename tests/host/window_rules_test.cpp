// The window's size rules and the file dialogs' filter and extension rules, without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_filters.h"
#include "platform/window_geometry.h"

namespace qel::platform {
namespace {

// area reads left, top, right, bottom; want reads width, height, minimum width, minimum height, x,
// y.
struct GeometryCase {
  const char* what;
  int dpi;
  WorkArea area;
  WindowGeometry want;
};

TEST(WindowGeometry, SizesAndPlacementTable) {
  // In the first row 92% of 1000 x 700 is 920 x 644, less than the usual 1200 x 800, and half of
  // the space left over gives x = 40 and y = 28. 144 DPI scales by 1.5, so 1200 x 800 becomes 1800
  // x 1200 and x is (3840 - 1800) / 2 = 1020. In the last row 92% of 800 x 600 is 736 x 552, below
  // the usual minimum of 860 x 580, so the minimum shrinks with the window.
  const GeometryCase cases[] = {
      {"small work area at 96 DPI: 92% of it, centred", 96, {0, 0, 1000, 700}, {920, 644, 860, 580, 40, 28}},
      {"the same work area further right and down", 96, {100, 50, 1100, 750}, {920, 644, 860, 580, 140, 78}},
      {"144 DPI on a large work area", 144, {0, 0, 3840, 2160}, {1800, 1200, 1290, 870, 1020, 480}},
      {"DPI 0 counts as 96", 0, {0, 0, 2000, 1200}, {1200, 800, 860, 580, 400, 200}},
      {"work area unknown: unlimited sizes at (40, 40)", 96, {0, 0, 0, 0}, {1200, 800, 860, 580, 40, 40}},
      {"minimum held to 92% too", 96, {0, 0, 800, 600}, {736, 552, 736, 552, 32, 24}},
  };
  for (const GeometryCase& c : cases) {
    const WindowGeometry g = ComputeWindowGeometry(c.dpi, c.area);
    EXPECT_EQ((std::vector<int>{g.width, g.height, g.min_width, g.min_height, g.x, g.y}),
              (std::vector<int>{c.want.width, c.want.height, c.want.min_width, c.want.min_height, c.want.x, c.want.y}))
        << c.what;
  }
}

TEST(FileFilters, PairsBecomeFilters) {
  const std::vector<FileFilter> f = ParseFileFilters("Text (*.txt)|*.txt|All files (*.*)|*.*");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].name, "Text (*.txt)");
  EXPECT_EQ(f[0].patterns, std::vector<std::string>{"*.txt"});
  EXPECT_EQ(f[1].name, "All files (*.*)");
  EXPECT_EQ(f[1].patterns, std::vector<std::string>{"*"}) << "*.* must also match names without a dot";

  // Semicolons separate the patterns within one filter.
  const std::vector<FileFilter> tx = ParseFileFilters("Transaction (*.hex;*.txt)|*.hex;*.txt");
  ASSERT_EQ(tx.size(), 1u);
  EXPECT_EQ(tx[0].patterns, (std::vector<std::string>{"*.hex", "*.txt"}));

  EXPECT_TRUE(ParseFileFilters("").empty());
  const std::vector<FileFilter> odd = ParseFileFilters("|*.json|Dangling name");
  ASSERT_EQ(odd.size(), 1u) << "a name without patterns is dropped";
  EXPECT_EQ(odd[0].name, "*.json") << "an empty name shows the patterns";
}

TEST(FileFilters, DefaultExtensionFromTheSuggestedName) {
  // The last dot counts only if it comes after the last / or \, so a dot in a folder's name gives
  // no extension.
  const std::pair<const char*, const char*> cases[] = {
      {"wallet-backup.json", "json"}, {"activity.2026.csv", "csv"}, {"noext", ""},
      {"folder.d/name", ""},          {"folder.d\\name", ""},       {"ends.", ""},
      {"", ""},
  };
  for (const auto& [name, ext] : cases) EXPECT_EQ(DefaultExtension(name), ext) << name;
}

TEST(FileFilters, DefaultExtensionAddedOnlyToANameWithout) {
  EXPECT_EQ(WithDefaultExtension("/home/u/backup", "json"), "/home/u/backup.json");
  EXPECT_EQ(WithDefaultExtension("/home/u/backup.txt", "json"), "/home/u/backup.txt");
  // The dot in u.d belongs to a folder, so the name still has no extension.
  EXPECT_EQ(WithDefaultExtension("/home/u.d/backup", "json"), "/home/u.d/backup.json");
  // With no default extension the name stays as it is, without a trailing dot.
  EXPECT_EQ(WithDefaultExtension("/home/u/backup", ""), "/home/u/backup");
}

}  // namespace
}  // namespace qel::platform
