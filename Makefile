# The two set-up commands on a fresh Debian 12 machine:
#   make run    builds and starts an applet (APPLET=tessaly2 or APPLET=pellany)
#   make test   installs what is missing, builds and runs every test
PRESET ?= debug
APPLET ?= tessaly2
BUILD_DIR = build/$(PRESET)

.PHONY: deps configure build run test test-sanitize test-fuzz bench clean

deps:
	@sh scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

run: configure
	cmake --build --preset $(PRESET) --target $(APPLET) kestrum-screenshot
	sh scripts/run-applet.sh $(BUILD_DIR) $(APPLET)

# A private session bus and a virtual display for the tests that need them; the rest run offscreen.
test: build
	sh scripts/with-test-session.sh ctest --preset $(PRESET)

test-sanitize:
	$(MAKE) test PRESET=sanitize

# The parsers' libFuzzer targets, each run for a bounded time (clang).
test-fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset fuzz

bench: deps
	cmake --preset release
	cmake --build --preset release --target bench

clean:
	rm -rf build
