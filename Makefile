# Entry points: `make test` sets up the machine, builds and runs every test;
# `make run` builds and starts the server in console mode.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
# Warnings fail the build in CI (CI set in the environment, as .ci/run does); WERROR=ON or OFF
# decides it elsewhere.
WERROR     ?= $(if $(CI),ON,OFF)

.PHONY: all setup configure build test asan tsan fuzz bench run clean

all: build

setup:
	@bash tools/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRNK_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVRNK_SANITIZE=ON -DVRNK_BENCH=OFF -DVRNK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The same tests built with ThreadSanitizer, by clang, which also checks the lock annotations; the
# launcher's hostile-client tests (thousands of connects) are too slow there and run elsewhere.
tsan: setup
	@CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRNK_TSAN=ON -DVRNK_BENCH=OFF -DVRNK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -E 'test_hostile'

# libFuzzer targets, built with clang; FUZZ_SECONDS bounds each target's run.
FUZZ_SECONDS ?= 60
fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVRNK_FUZZ=ON -DVRNK_BENCH=OFF -DVRNK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@bash tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Every benchmark program in turn; the first one that fails (or none built) fails the target.
bench: build
	@set -e; found=0; for b in $(BUILD)/bench/*_bench; do \
	  if [ -x "$$b" ]; then found=1; "$$b"; fi; \
	done; [ $$found -eq 1 ] || { echo "bench: no benchmark programs in $(BUILD)/bench" >&2; exit 1; }

run: build
	@bash tools/run-server.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
