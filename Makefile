# The README's commands. Each target installs what it needs, configures,
# builds only what it runs, and runs it.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
PREFIX ?= /usr/local

.PHONY: all deps build test asan tsan fuzz soak coverage release clang bench bench-compare demo install install-check format format-check clean

all: build

deps:
	@scripts/install-deps

build/build.ninja: CMakeLists.txt | deps
	cmake -S . -B build $(CMAKE_GEN)

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

# Build the test suites (and the vrender binary their end-to-end cases run),
# not the benchmarks, and run them.
test: deps build/build.ninja
	cmake --build build -j $(JOBS) --target all_tests vrender
	ctest --test-dir build --output-on-failure -j $(JOBS)

# AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite.
asan: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DVR_SANITIZE="address;undefined" -DVR_BUILD_BENCH=OFF
	cmake --build build-asan -j $(JOBS) --target all_tests
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan-suppressions.txt \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# ThreadSanitizer over the suites that run real threads.
tsan: deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DVR_SANITIZE=thread -DVR_BUILD_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target threaded_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/libav-tsan.supp scripts/no-aslr \
	  ctest --test-dir build-tsan --output-on-failure -L threaded

# libFuzzer over every parser (tests/fuzz): each program for FUZZ_SECONDS
# (10 minutes unless told) on its seed corpus; findings stop with status 1.
FUZZ_SECONDS ?= 600
fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz $(CMAKE_GEN) -DVR_FUZZ=ON -DVR_BUILD_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

# The render queue's soak at full length: 100,000 random operations from 8
# threads (the regular suite runs 6,000). VR_SOAK_SEED=N replays a run.
soak: deps build/build.ninja
	cmake --build build -j $(JOBS) --target pipeline_tests
	VR_SOAK_OPERATIONS=100000 build/bin/pipeline_tests --gtest_filter='RenderQueueSoak.*'

# Line and branch coverage of host/, videorenderer/ and tools/ over the whole
# suite; the report is build-coverage/coverage/index.html.
COVERAGE_FILTERS := --filter '$(CURDIR)/host/' --filter '$(CURDIR)/videorenderer/' --filter '$(CURDIR)/tools/'
coverage:
	@scripts/install-deps coverage
	cmake -S . -B build-coverage $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVR_COVERAGE=ON -DVR_BUILD_BENCH=OFF
	cmake --build build-coverage -j $(JOBS) --target all_tests vrender
	find build-coverage -name '*.gcda' -delete
	ctest --test-dir build-coverage --output-on-failure -j $(JOBS)
	mkdir -p build-coverage/coverage
	gcovr -r $(CURDIR) build-coverage $(COVERAGE_FILTERS) -j $(JOBS) \
	  --exclude-unreachable-branches --exclude-throw-branches \
	  --html-details build-coverage/coverage/index.html --print-summary

# Warning-free builds in the other configurations users build: Release with
# GCC, and everything once with Clang; each runs the suite.
release: deps
	cmake -S . -B build-release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build-release -j $(JOBS)
	ctest --test-dir build-release --output-on-failure -j $(JOBS)

clang: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-clang $(CMAKE_GEN)
	cmake --build build-clang -j $(JOBS)
	ctest --test-dir build-clang --output-on-failure -j $(JOBS)

# Build the command-line renderer and run its built-in demo (frames in
# out/demo/, and the same as H.264 in out/demo.mp4).
demo: deps build/build.ninja
	cmake --build build -j $(JOBS) --target vrender
	build/bin/vrender
	build/bin/vrender demo -o out/demo.mp4

# Build the benchmark programs (in the default RelWithDebInfo tree) and run them all.
bench: deps build/build.ninja
	cmake --build build -j $(JOBS)
	scripts/run-benchmarks build

# Whole source renders through vrender and ffmpeg on one clip, on one core and on
# all of them: wall and CPU time, peak memory and minor faults, with the ratios;
# then the reference jobs J1 to J3 through vrender --raw, ffmpeg and melt, whose
# table and chart go into docs/performance.md and docs/jobs.png; last, the peak
# memory of 100 against 10,000 frames of J2 and of a pattern (it fails when the
# long render takes more than 1.15 times the short one's). vrender is built
# for it alone, optimised (build-bench/). FRAMES=1000 runs the longer renders.
FRAMES ?= 100
BENCH_DIR := build-bench
bench-compare: deps
	scripts/install-bench-deps
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVR_BUILD_TESTS=OFF -DVR_BUILD_BENCH=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS) --target vrender
	BUILD_DIR=$(CURDIR)/$(BENCH_DIR) FRAMES=$(FRAMES) bench/compare/sources.sh
	BUILD_DIR=$(CURDIR)/$(BENCH_DIR) FRAMES=$(FRAMES) CORES=$(JOBS) bench/compare/sources.sh
	BUILD_DIR=$(CURDIR)/$(BENCH_DIR) FRAMES=$(FRAMES) bench/compare/jobs.sh
	BUILD_DIR=$(CURDIR)/$(BENCH_DIR) bench/compare/long-render-memory.sh

# Build the libraries and vrender (Release) and install them under $(PREFIX),
# with the headers, the CMake package and videorenderer.pc.
install: deps
	cmake -S . -B build-install $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVR_BUILD_TESTS=OFF \
	  -DVR_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build build-install -j $(JOBS)
	cmake --install build-install

# Install into a temporary prefix and build and run a program against it,
# through find_package and through pkg-config.
install-check: deps
	scripts/check-install build-install

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

format-check:
	git ls-files '*.h' '*.cpp' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build build-asan build-tsan build-fuzz build-coverage build-release build-clang build-install build-bench
