// Loading the desktop module: the program's own module is accepted, anything else is refused
// with a message that says what is wrong, and a module without a display refuses UI work.
#include <gtest/gtest.h>

#include <string>

#include "platform/desktop_module.h"
#include "support/process.h"
#include "winwallet/env_guard.h"

namespace qel::platform {
namespace {

// Loads real module files through OpenDesktopModule and checks the pointer or the error message
// that comes back. The first test opens the program's module twice and then asks it for UI work
// with no display set. The second goes through files that must be refused, each for its own
// reason.
TEST(DesktopModule, TheProgramsOwnModuleLoadsOnceAndNeedsADisplay) {
  test::EnvGuard env;
  // Both variables are cleared before the first load, so a desktop session running the tests
  // cannot supply a display.
  env.Set("DISPLAY", std::nullopt);
  env.Set("WAYLAND_DISPLAY", std::nullopt);
  util::Result<Desktop*> first = OpenDesktopModule(QEL_DESKTOP_MODULE);
  ASSERT_TRUE(first) << first.error().message();
  util::Result<Desktop*> again = OpenDesktopModule(QEL_DESKTOP_MODULE);
  ASSERT_TRUE(again);
  // Opening again must hand back the same Desktop, not a second one.
  EXPECT_EQ(*first, *again);

  bool ran = false;
  util::Status status = (*first)->RunOnUI([&] { ran = true; });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "there is no display to show a window on (DISPLAY is not set)");
  // The refused work must not have run either.
  EXPECT_FALSE(ran);
}

TEST(DesktopModule, OtherFilesAreRefusedWithTheReason) {
  test::TempDir dir;
  test::WriteText(dir / "text.so", "not a library\n");
  struct Case {
    std::string file;
    std::string message_starts;
  };
  const Case cases[] = {
      {QEL_OTHER_DESKTOP_MODULE, std::string(QEL_OTHER_DESKTOP_MODULE) + " belongs to another version of the program"},
      {QEL_NOT_DESKTOP_MODULE, std::string(QEL_NOT_DESKTOP_MODULE) + " is not the program's window part"},
      {(dir / "text.so").string(), "could not load " + (dir / "text.so").string() + ": "},
      {(dir / "missing.so").string(), "could not load " + (dir / "missing.so").string() + ": "},
  };
  for (const Case& c : cases) {
    util::Result<Desktop*> loaded = OpenDesktopModule(c.file);
    ASSERT_FALSE(loaded) << c.file;
    // Only the start is compared, because the two "could not load" messages go on with a reason
    // after the colon.
    EXPECT_TRUE(loaded.error().message().starts_with(c.message_starts)) << loaded.error().message();
  }
}

}  // namespace
}  // namespace qel::platform
