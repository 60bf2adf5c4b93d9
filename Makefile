# Every target installs what is missing first, so each is one command on a fresh Debian machine.
# CI builds once, with AddressSanitizer and UndefinedBehaviorSanitizer, and warnings as errors;
# a second build with ThreadSanitizer runs the threaded tests (test-tsan).
ifeq ($(CI),true)
PRESET ?= asan-ubsan
CMAKE_ARGS += -DCORVANE_WERROR=ON
else
PRESET ?= default
endif

.PHONY: deps build test test-asan test-tsan format-check demo demo-loopback bench fuzz clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset $(PRESET) $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset $(PRESET)

test: build
	@ctest --preset $(PRESET)

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan-ubsan

# ThreadSanitizer runs the tests of the code that uses threads: the ctest label "threads"
# selects them, and the target threaded_tests builds exactly the programs carrying it.
test-tsan: deps
	@cmake --preset tsan $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset tsan --target threaded_tests
	@ctest --preset tsan

# The committed .clang-format over every C++ source; fails on the first difference.
format-check:
	@git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run -Werror

# A complete advanced BV scan of a simulated customer site (lab/): the healthy site, plus the
# faults of one scenario with SCENARIO=name (lab/run --list). Needs root; nothing leaves the
# machine. demo-loopback scans with the default template in a namespace with only loopback up,
# and needs no root.
SCENARIO ?=
demo: deps
	@cmake --preset $(PRESET) $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset $(PRESET) --target corvane corvane-probe
	@lab/run --demo $(SCENARIO) --corvane build/$(PRESET)/src/cli/corvane

demo-loopback: deps
	@cmake --preset $(PRESET) $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset $(PRESET) --target corvane
	@scripts/demo.sh build/$(PRESET)/src/cli/corvane

bench: build
	@for b in build/$(PRESET)/src/*/*_bench; do echo "== $$b"; $$b; done

# Every libFuzzer target of fuzz/ for FUZZ_SECONDS each (default 30), or all in FUZZ_BUDGET
# seconds, built with clang-16 (installed by the script when missing) in build/fuzz; a finding
# fails the run.
fuzz: deps
	@scripts/fuzz.sh

clean:
	rm -rf build
