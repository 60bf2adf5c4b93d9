# Every target installs what is missing first, so each is one command on a fresh Debian machine.
# CI builds once, with AddressSanitizer and UndefinedBehaviorSanitizer, and warnings as errors;
# a second build with ThreadSanitizer runs the threaded tests (test-tsan).
ifeq ($(CI),true)
PRESET ?= asan-ubsan
CMAKE_ARGS += -DCORVANE_WERROR=ON
else
PRESET ?= default
endif

.PHONY: deps build test test-asan test-tsan demo bench clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset $(PRESET) $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset $(PRESET)

test: build
	@ctest --preset $(PRESET)

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan-ubsan

# ThreadSanitizer runs the tests of the code that uses threads (ctest label "threads").
TSAN_TARGETS = net_test http_client_test checks_test upload_sequence_test
test-tsan: deps
	@cmake --preset tsan $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset tsan --target $(TSAN_TARGETS)
	@ctest --preset tsan

# A complete scan in a fresh network namespace with only loopback up: nothing leaves the machine.
demo: deps
	@cmake --preset $(PRESET) $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset $(PRESET) --target corvane
	@scripts/demo.sh build/$(PRESET)/src/cli/corvane

bench: build
	@for b in build/$(PRESET)/src/*/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf build
