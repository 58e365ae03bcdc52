# Two commands a person needs: `make run` and `make test`. Each installs the
# Debian packages the build needs (as root; otherwise it prints the apt-get
# line), configures, builds and stages the memory stick image.
PRESET ?= debug
BUILD := build/$(PRESET)
ARGS ?=

# What the program needs to build and run (make run, make install), and what
# only the tests, benchmarks and packaging need on top (make test, make deb).
RUN_DEBS := cmake ninja-build g++ pkg-config librsvg2-bin \
        libsdl2-dev libx11-dev libfreetype-dev libpng-dev libmpg123-dev libsndfile1-dev \
        libsamplerate0-dev libmikmod-dev fonts-dejavu-core libsystemd-dev
PACKAGE_DEBS := dpkg-dev debhelper lintian appstream desktop-file-utils
TEST_DEBS := libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils xdotool \
        pulseaudio pulseaudio-utils gcc-mipsel-linux-gnu g++-mipsel-linux-gnu \
        dbus-daemon python3-dbusmock $(PACKAGE_DEBS)
DEBS = $(RUN_DEBS) $(TEST_DEBS)

.PHONY: all deps build build-run run test asan clean install uninstall deb format format-check

all: build

# As root, installs what is missing (waiting for another package manager's
# lock); otherwise prints the one line to run.
deps:
	@missing=$$(for p in $(DEBS) $(EXTRA_DEBS); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || printf '%s ' $$p; done); \
	missing=$${missing% }; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    tools/install_debs.sh $$missing || exit 1; \
	  else \
	    echo "Missing Debian packages. Run:"; echo "sudo apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi

# Configures where not yet configured, or where make run configured the
# program alone (tests off).
build: deps
	@if [ ! -f $(BUILD)/build.ninja ] || grep -q '^BUILD_TESTING:BOOL=OFF' $(BUILD)/CMakeCache.txt; then \
	  echo "cmake --preset $(PRESET) -DBUILD_TESTING=ON"; cmake --preset $(PRESET) -DBUILD_TESTING=ON; fi
	cmake --build --preset $(PRESET)

# The window runs optimised code: run builds the release preset whatever
# PRESET says (tests keep debug and asan), and only the program and its image
# (build-run): a release tree that run configures has no tests and no
# benchmarks, and needs only RUN_DEBS. Ctrl-C ends the handheld with
# status 130, as asked: not a failure of the recipe. The shell waits it out
# (trap) and make, stopped by the same Ctrl-C, then has no error to print;
# any other status still fails.
RUN_CONFIGURE = [ -f build/$(1)/build.ninja ] || cmake --preset $(1) -DBUILD_TESTING=OFF -DVIGILO_BUILD_BENCH=OFF
build-run: DEBS = $(RUN_DEBS)
build-run: deps
	@$(call RUN_CONFIGURE,release)
	cmake --build build/release --target handheld image

run: build-run
	@echo "build/release/bin/handheld $(subst ",\",$(ARGS))"
	@trap : INT; build/release/bin/handheld $(ARGS) || { status=$$?; [ $$status -eq 130 ] || exit $$status; }

test: build
	ctest --preset $(PRESET)

asan:
	$(MAKE) test PRESET=asan

# Installs the command vigilo (the build tree's bin/handheld), its image,
# Sonelle, a desktop entry, metainfo and the manual page from the release
# build (only what is installed is built), stripped:
# make install PREFIX=~/.local. make uninstall removes what the last
# make install put there (the build tree's install_manifest.txt).
PREFIX ?= /usr/local
INSTALL_PRESET ?= release
install: DEBS = $(RUN_DEBS)
install: deps
	@$(call RUN_CONFIGURE,$(INSTALL_PRESET))
	cmake --build build/$(INSTALL_PRESET) --target handheld image sonelle
	cmake --install build/$(INSTALL_PRESET) --prefix $(PREFIX) --strip

uninstall:
	tools/uninstall.sh build/$(INSTALL_PRESET)/install_manifest.txt

# The Debian packages vigilo and libsonelle-dev, built in a temporary copy
# of the tree and checked by lintian, into build/deb.
deb: DEBS = $(RUN_DEBS) $(PACKAGE_DEBS)
deb: deps
	tools/make_deb.sh build/deb

clean:
	rm -rf build

# One style for every C and C++ file (.clang-format): format rewrites them,
# format-check fails and lists the files that differ (CI runs it).
FORMAT_FILES = $$(git ls-files '*.c' '*.h' '*.cpp' '*.hpp')
format: EXTRA_DEBS = clang-format
format-check: EXTRA_DEBS = clang-format
format: deps
	clang-format -i $(FORMAT_FILES)
format-check: deps
	@clang-format --dry-run --Werror $(FORMAT_FILES) 2>&1 | grep -o '^[^:]*:[0-9]*' | sort -u | head -50; \
	if clang-format --dry-run --Werror $(FORMAT_FILES) >/dev/null 2>&1; then echo "format: every file matches .clang-format"; \
	else echo "format: the files above differ from .clang-format; run make format"; exit 1; fi

# Figures (README "Figures"): benchmarks, ThreadSanitizer, fuzzing, soak.
# bench and soak use the release preset, tsan and fuzz (clang) their own;
# fuzz runs each target for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
SOAK_ARGS ?=

.PHONY: bench bench-window bench-sound tsan fuzz soak

# What these need beyond the build (deps installs it).
bench: EXTRA_DEBS = time imagemagick
bench-window: EXTRA_DEBS = x11-utils x11-apps imagemagick xdotool python3
fuzz: EXTRA_DEBS = clang libclang-rt-14-dev

bench: deps
	cmake --preset release -DVIGILO_BUILD_BENCH=ON -DBUILD_TESTING=ON >/dev/null
	cmake --build --preset release
	build/release/bench/vigilo_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
		--benchmark_report_aggregates_only=true
	bench/whole.sh build/release
	build/release/bench/vigilo_catch_up build/release/image
	build/release/bench/vigilo_resume build/release/image
	build/release/bench/vigilo_threads
	build/release/bench/vigilo_inbox_wake

# The window's cost per state on a virtual display (about 12 minutes).
bench-window: deps
	$(MAKE) --no-print-directory build PRESET=release
	tests/support/desktop.sh run bench/window.sh build/release

# Gaps in the window's ringing tune with every core busy (about 3 minutes).
bench-sound: deps
	$(MAKE) --no-print-directory build PRESET=release
	bench/sound_gaps.sh build/release

# The tests that cross host threads under ThreadSanitizer (CI runs it too; the
# test preset's filter names them). Races inside Mesa and PulseAudio are
# suppressed (tools/tsan.supp).
tsan:
	$(MAKE) test PRESET=tsan

soak: deps
	cmake --preset release -DVIGILO_BUILD_BENCH=ON -DBUILD_TESTING=ON >/dev/null
	cmake --build build/release --target vigilo_soak
	build/release/soak/vigilo_soak $(SOAK_ARGS)

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build build/fuzz --target fuzzers
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)
