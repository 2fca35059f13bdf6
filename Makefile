# Front door: every target installs what it needs first, so each works on a fresh Debian 12.
BUILD ?= build
SAN_BUILD ?= build-san
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: deps build run test test-san bench demo clean

deps:
	@bash scripts/deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/src/qel-wallet $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-san: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DQEL_SANITIZE=ON -DQEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	bash bench/run.sh $(BUILD)

# A test chain on 127.0.0.1 with a funded demo wallet; prints commands to try; Ctrl+C stops it.
demo: build
	bash scripts/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
