# The two everyday commands: `make run` and `make test`.
BUILD      ?= build
SANITIZE   ?= build-sanitize
FUZZ       ?= build-fuzz
LIBCXX     ?= build-libcxx
AARCH64    ?= build-aarch64
WINDOWS    ?= build-windows
WINE_E2E   ?= build-wine
WEB        ?= build-web
FUZZ_SECONDS ?= 15
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

# The tools that a build made as programs of their own (CMake's KKF_TOOLS), one a line in
# its tools.txt: $(call tools,BUILD_FOLDER), read when a recipe runs, after the build.
tools = $(or $(shell cat $(1)/tools.txt 2>/dev/null),$(error $(1)/tools.txt names no tools: configure $(1) again))

.PHONY: all build run test install package bench sanitize fuzz libcxx aarch64 compare-platforms \
        windows-build windows-test compare-windows windows web web-test clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Starts the program in examples/, where the bundled spectrum lies.
run: build
	cd examples && ../$(BUILD)/kkfprime

# The long checks (millions of arguments of the number text and the
# elementary functions against their references) run here, natively; the
# other builds run every test but those.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Installs below PREFIX (DESTDIR=... stages the tree elsewhere, as usual).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian packages kkfprime and python3-kkfprime, written into $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

bench: $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DKKF_BENCHMARKS=ON
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done; true

sanitize:
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKKF_SANITIZE=ON
	cmake --build $(SANITIZE) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS) -LE '^long$$'

# Every libFuzzer harness in fuzz/, built with clang 14, for FUZZ_SECONDS each.
fuzz:
	cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-14 -DKKF_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ) -j $(JOBS)
	fuzz/run $(FUZZ) $(FUZZ_SECONDS)

# Clang 14 with libc++ (GoogleTest built from its sources), no warning allowed.
libcxx:
	cmake -S . -B $(LIBCXX) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
	cmake --build $(LIBCXX) -j $(JOBS)
	ctest --test-dir $(LIBCXX) --output-on-failure -j $(JOBS) -LE '^long$$'

# Cross build for 64-bit ARM Linux; the tests and the programs they start run
# under qemu-aarch64.
aarch64:
	cmake -S . -B $(AARCH64) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
	cmake --build $(AARCH64) -j $(JOBS)
	ctest --test-dir $(AARCH64) --output-on-failure -j $(JOBS) -LE '^long$$'

# The same sessions through this machine's build and the aarch64 one, and
# through this machine's build with its traps armed and without: every byte
# equal. The tools' commands run through both builds' tools too.
compare-platforms: build
	scripts/compare-platforms $(BUILD)/kkfprime $(AARCH64)/tests/launch/kkfprime \
	  $(foreach tool,$(call tools,$(BUILD)),--tool $(tool) $(BUILD)/$(tool) $(AARCH64)/tests/launch/$(tool))
	scripts/compare-platforms $(BUILD)/kkfprime $(BUILD)/tests/untrapped_kkfprime

# Cross build for 64-bit Windows (mingw-w64, statically linked kkfprime.exe).
windows-build:
	cmake -S . -B $(WINDOWS) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
	cmake --build $(WINDOWS) -j $(JOBS)

# Under wine: the in-process suites cross-built for Windows, then the
# dialogue and hardening tests, built for Linux, against kkfprime.exe.
# Under wine a program is now and then killed as it starts (status 137, a
# signal the program never sends itself) while the wine server comes or goes:
# every test gets a second try, and a fault that repeats still fails.
windows-test: windows-build
	ctest --test-dir $(WINDOWS) --output-on-failure -j $(JOBS) -LE '^long$$' --repeat until-pass:2
	cmake -S . -B $(WINE_E2E) -DCMAKE_BUILD_TYPE=Release -DKKF_TARGET_PROGRAM_DIR=$(CURDIR)/$(WINDOWS) \
	  "-DKKF_TEST_LAUNCHER=$(CURDIR)/scripts/wine-run;$(CURDIR)/$(WINDOWS)/wineprefix"
	cmake --build $(WINE_E2E) -j $(JOBS)
	ctest --test-dir $(WINE_E2E) --output-on-failure -j $(JOBS) -L '^(dialogue|hardening)_test$$' \
	  --repeat until-pass:2

WINE_RUN = scripts/wine-run $(WINDOWS)/wineprefix

# The sessions of a Windows user, through the Linux program and kkfprime.exe
# under wine: every byte equal; then the worked example 100 times in a row.
# The tools' commands run through the Linux tools and their .exe too.
compare-windows: build windows-build
	scripts/compare-windows --linux $(BUILD)/kkfprime \
	  --windows "$(WINE_RUN) $(WINDOWS)/kkfprime.exe" --repeat 100 \
	  $(foreach tool,$(call tools,$(BUILD)),--tool $(tool) $(BUILD)/$(tool) "$(WINE_RUN) $(WINDOWS)/$(tool).exe")

# The zip for Windows users: kkfprime.exe and the tools' .exe beside the element
# data file, the README, the example spectrum and how to run each program from
# cmd.exe or PowerShell, as the Windows build installs them (cmake/install.cmake).
windows: windows-build
	rm -rf $(WINDOWS)/package
	cmake --install $(WINDOWS) --component programs --prefix $(CURDIR)/$(WINDOWS)/package/kkfprime
	cd $(WINDOWS)/package && rm -f ../kkfprime-windows-x64.zip && zip -q -r -X ../kkfprime-windows-x64.zip kkfprime
	@echo "$(WINDOWS)/kkfprime-windows-x64.zip:" && unzip -l $(WINDOWS)/kkfprime-windows-x64.zip

# The WebAssembly build with Debian's emscripten: $(WEB)/kkfprime.mjs, an ES
# module for Node and the browser, and the page $(WEB)/index.html with its $(WEB)/elements/. em++ finds Debian's acorn through
# NODE_PATH; the configure checks run their programs in Node (emcmake's own
# choice passes Node a flag that Node 20 refuses).
# The page takes uPlot from the npm registry, at web/package-lock.json's version.
web: export NODE_PATH := /usr/share/nodejs
web:
	cd web && npm ci --no-audit --no-fund
	emcmake cmake -S . -B $(WEB) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CROSSCOMPILING_EMULATOR=$$(command -v node) \
	  -DKKF_NATIVE_BUILD=$(CURDIR)/$(BUILD) -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
	cmake --build $(WEB) -j $(JOBS)

# The module's tests in Node, against the native build's programs.
web-test: build web
	ctest --test-dir $(WEB) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SANITIZE) $(FUZZ) $(LIBCXX) $(AARCH64) $(WINDOWS) $(WINE_E2E) $(WEB)
