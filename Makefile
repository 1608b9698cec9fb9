# The two set-up commands on a fresh Debian 12 machine:
#   make run    builds and starts an applet (APPLET=tessaly2 or APPLET=pellany)
#   make test   installs what is missing, builds and runs every test, the Windows cross build's too
PRESET ?= debug
APPLET ?= tessaly2
BUILD_DIR = build/$(PRESET)

.PHONY: deps configure build run test test-linux test-windows windows-tour test-sanitize test-fuzz test-fuzz-long bench windows package clean

deps:
	@sh scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

# Installs into a prefix of the build tree, registers that host for the current user (its class,
# its registry values and its .service file, which `kestrum-host --unregister` removes again) and
# starts the applet. Without a display, the tour of both applets runs on a virtual one instead, in a
# session and registry of its own, and prints the paths of its screenshots.
PREFIX = $(BUILD_DIR)/prefix
run: configure
	cmake --build --preset $(PRESET) --target tessaly2 pellany kestrum-host kestrum_sample_data kestrum-screenshot \
	    kestrum-accessible-texts tessaly_package_files
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) >/dev/null
	$(PREFIX)/bin/kestrum-host --register
	sh scripts/run-applet.sh $(PREFIX)/bin/$(APPLET) $(BUILD_DIR)/tools $(BUILD_DIR)/screenshots

test: test-linux
	$(MAKE) test-windows

# A private session bus and a virtual display for the tests that need them; the rest run offscreen.
# The Debian package is built first, so that its test (tests/packaging) checks this tree's; the tour
# of both applets (tests/tour) runs on a virtual display of its own.
test-linux: build package
	sh scripts/with-test-session.sh ctest --preset $(PRESET)

# The Windows cross build, its tests run under Wine; the windows' tests on a virtual display.
# The release build (`make windows`'s) comes first, since the tests check its programs and its
# installer. Where Wine cannot be installed the build still runs and the tests are skipped.
test-windows:
	@sh scripts/install-windows-deps.sh
	cmake --preset windows
	cmake --build --preset windows
	cmake --preset windows-release
	cmake --build --preset windows-release
	@if command -v wine >/dev/null 2>&1; then \
	    echo "ctest --preset windows"; sh scripts/with-test-session.sh ctest --preset windows; \
	else \
	    echo "test-windows: Wine is not installed, so the Windows tests were built but not run" \
	         "(scripts/install-windows-deps.sh says why)."; \
	fi

# A tour of the Windows programs under Wine for a person to look at: the end-to-end run (the applets,
# the host's windows after Remove and after Restore, a .kno opened by a person), which prints the
# path of the screenshot taken after each step (build/windows/screenshots).
windows-tour:
	@sh scripts/install-windows-deps.sh
	cmake --preset windows
	cmake --build --preset windows
	@sh scripts/with-test-session.sh ctest --preset windows -R 'windows_end_to_end|wine_prefix|com_host_reg|com_host_unreg' \
	    --output-on-failure --verbose > build/windows/windows-tour.log 2>&1; status=$$?; \
	grep -E '^[0-9]+: screenshot: |tests passed|tests failed' build/windows/windows-tour.log; \
	echo "windows-tour: the whole run in build/windows/windows-tour.log"; exit $$status

test-sanitize:
	$(MAKE) test-linux PRESET=sanitize

# The parsers' libFuzzer targets, each run for a bounded time (clang).
test-fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset fuzz

# Each parser's fuzz target for ten minutes, side by side, with a per-input timeout and a memory cap;
# FUZZ_SECONDS sets another time.
test-fuzz-long: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	sh scripts/fuzz-long.sh build/fuzz

# The benchmarks in a release build, then a table of the speed and memory goals: each figure, its
# bound, met or not (bench/goal_report.py). simdjson, the .kno open's yardstick, is installed when
# missing; the peers that are missing (pandas: python3-pandas, too large for deps; polars and
# DuckDB, which npm installs into the build tree) are skipped with a message.
bench: deps
	@sh bench/install-bench-deps.sh
	cmake --preset release
	cmake --build --preset release --target bench

# What a Windows user gets, from the release cross build (the windows-release preset: optimised,
# each program's debug information in a file beside it in build/windows-release/distribution):
#   build/windows/tessaly-windows.zip   the three programs, the sample data files and a README.txt
#   build/windows/tessaly-1.00.msi      the installer, which also registers the host
# The sample files come from the engine's generator built for this machine, so no Wine is needed.
WINDOWS_RELEASE_DIR = build/windows-release
windows: deps
	@sh scripts/install-windows-deps.sh
	cmake --preset windows-release
	cmake --build --preset windows-release
	mkdir -p build/windows
	cp $(WINDOWS_RELEASE_DIR)/tessaly-windows.zip $(WINDOWS_RELEASE_DIR)/tessaly-1.00.msi build/windows/
	@echo "windows: build/windows/tessaly-windows.zip and build/windows/tessaly-1.00.msi"

# The Debian package build/package/tessaly_<version>-1_<arch>.deb: a release build under /usr with
# Debian's hardening flags, stripped, its dependencies from dpkg-shlibdeps.
PACKAGE_DIR = build/package
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: deps
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	    -DTESSALY_BUILD_TESTS=OFF \
	    "-DCMAKE_CXX_FLAGS=$$($(DEB_FLAGS) CXXFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
	    "-DCMAKE_EXE_LINKER_FLAGS=$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(PACKAGE_DIR) --target package

clean:
	rm -rf build
