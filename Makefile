# Front door: every target installs what it needs first, so each works on a fresh Debian 12.
BUILD ?= build
SAN_BUILD ?= build-san
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
ARGS ?=

PKG_BUILD ?= build-pkg
WIN_BUILD ?= build-win

.PHONY: deps build run test test-san test-tsan fuzz bench demo package windows windows-installer test-windows \
        bench-windows clean

deps:
	@bash scripts/deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Builds only the program, then starts it: with no ARGS, the graphical wallet.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target qel-wallet
	./$(BUILD)/src/qel-wallet $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer; -O1 keeps the
# asserts and the stack traces and runs the suite about twice as fast as -O0.
test-san: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DQEL_SANITIZE=ON -DQEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# The tests that use threads, built with ThreadSanitizer.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DQEL_TSAN=ON -DQEL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target qel_wallet_tests qel_winwallet_tests qel_cli_tests qel_bridge_tests qel_host_tests
	bash scripts/tsan_tests.sh $(TSAN_BUILD)

# Every fuzz target for FUZZ_SECONDS seconds (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, built with clang).
fuzz:
	@bash scripts/deps.sh fuzz
	CC=clang-19 CXX=clang++-19 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DQEL_FUZZ=ON -DQEL_TESTS=OFF -DQEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	bash bench/run.sh $(BUILD)

# A test chain on 127.0.0.1 with a funded demo wallet; prints commands to try; Ctrl+C stops it.
demo: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target qel-wallet qel-testnode
	bash scripts/demo.sh $(BUILD)

# A Debian package of the program (optimised build with its symbols stripped, no tests) in $(PKG_BUILD)/.
package:
	@bash scripts/deps.sh package
	cmake -S . -B $(PKG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_TESTS=OFF -DQEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(PKG_BUILD) -j $(JOBS)
	cd $(PKG_BUILD) && cpack -G DEB
	bash scripts/check_package.sh $(PKG_BUILD)

# The Windows program, cross-built with MinGW-w64: $(WIN_BUILD)/qel-wallet.exe (64-bit, console,
# static). The first run cross-builds its libraries from Debian's sources (about 20 minutes of CPU)
# into ~/.cache/qel-wallet-win; later runs reuse them.
$(WIN_BUILD)/build.ninja:
	@bash scripts/deps.sh
	prefix="$$(bash scripts/deps-windows.sh | tail -n 1)" && \
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DQEL_WIN_PREFIX="$$prefix" -DQEL_BENCH=OFF $(CMAKE_FLAGS)

windows: $(WIN_BUILD)/build.ninja
	@bash scripts/deps-windows.sh >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS) --target qel-wallet
	bash scripts/check_windows_exe.sh $(WIN_BUILD)/qel-wallet.exe

# What Windows users download: $(WIN_BUILD)/qel-wallet-<version>-setup.exe (NSIS; a per-user install
# with a Start menu shortcut, the qel: link handler and an uninstaller) and
# $(WIN_BUILD)/qel-wallet-<version>-win64.zip (the program and a README.txt), then their checks.
windows-installer: windows
	cmake --build $(WIN_BUILD) -j $(JOBS) --target qel_windows_installer
	bash scripts/check_windows_installer.sh $(WIN_BUILD)

# The Windows tests under Wine: the unit tests cross-built (ctest runs them through
# scripts/wine-run.sh), then the suites of the Linux build driving the real .exe under Wine against
# the Linux test node on 127.0.0.1 (the command line, browser mode and the desktop start), the
# dialogs and the clipboard on a virtual display in a Wine prefix of their own, the wallet page
# served by the .exe in Linux Chromium, then the installer installed and uninstalled silently in
# Wine's prefix.
WINE_X11_PREFIX ?= $(HOME)/.cache/qel-wallet-win/wineprefix-x11
# The prefix scripts/wine-run.sh runs the programs in.
WINE_PREFIX ?= $(HOME)/.cache/qel-wallet-win/wineprefix
WIN_PAGE_TESTS ?= attack.test.js overview.test.js send.test.js offline.test.js link.test.js
test-windows: windows-installer
	cmake --build $(WIN_BUILD) -j $(JOBS)
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target qel_wine_cli_tests qel_wine_installer_tests qel-testnode
	@# The program's own suites start on a fresh Wine server, whatever the unit tests left in it.
	WINEPREFIX=$(WINE_PREFIX) wineserver -k 2>/dev/null || true
	QEL_TEST_WALLET=$(CURDIR)/$(WIN_BUILD)/qel-wallet.exe QEL_TEST_LAUNCHER=$(CURDIR)/scripts/wine-run.sh \
	  ./$(BUILD)/tests/qel_wine_cli_tests --gtest_filter='-WindowsDesktop.*'
	status=0; QEL_WINEPREFIX=$(WINE_X11_PREFIX) QEL_TEST_WALLET=$(CURDIR)/$(WIN_BUILD)/qel-wallet.exe \
	  QEL_TEST_LAUNCHER=$(CURDIR)/scripts/wine-run.sh xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
	  ./$(BUILD)/tests/qel_wine_cli_tests --gtest_filter='WindowsDesktop.*' || status=$$?; \
	  WINEPREFIX=$(WINE_X11_PREFIX) wineserver -k 2>/dev/null; exit $$status
	cd tests/page && QEL_WALLET_BIN=$(CURDIR)/$(WIN_BUILD)/qel-wallet.exe \
	  QEL_TESTNODE_BIN=$(CURDIR)/$(BUILD)/tools/testnode/qel-testnode \
	  node --test --test-concurrency=1 $(WIN_PAGE_TESTS)
	version="$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(WIN_BUILD)/CMakeCache.txt)" && \
	QEL_TEST_INSTALLER=$(CURDIR)/$(WIN_BUILD)/qel-wallet-$$version-setup.exe \
	QEL_TEST_WALLET=$(CURDIR)/$(WIN_BUILD)/dist/qel-wallet.exe QEL_TEST_LAUNCHER=$(CURDIR)/scripts/wine-run.sh \
	  ./$(BUILD)/tests/qel_wine_installer_tests
	@# What the programs left running under Wine (the browser each browser-mode run asked Windows
	@# to open, which Wine cannot hand on without a display) ends with the tests: left alone, Wine's
	@# server was seen spinning a core for hours after them.
	WINEPREFIX=$(WINE_PREFIX) wineserver -k 2>/dev/null || true

# Start-up, unlock and the whole-chain scan of the Windows program under Wine beside Linux.
bench-windows: windows
	cmake --build $(WIN_BUILD) -j $(JOBS) --target qel-raw-scrypt
	$(MAKE) --no-print-directory $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target qel-wallet qel-testnode qel_scrypt_bench
	bash bench/windows_cli.sh $(BUILD) $(WIN_BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(PKG_BUILD) $(WIN_BUILD)
