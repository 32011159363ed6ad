# make run   installs what is missing, builds, and runs the tool here
# make test  installs what is missing, builds, and runs every check: the test
#            suite, the same suite under AddressSanitizer and UBSan, bounded
#            fuzz runs, clang-tidy and clang-format
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

# No sanitizer report is tolerated: the first one ends the test that saw it.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
                UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1

.PHONY: run test build deps install clean test-suite test-sanitized test-fuzz lint bench

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVELLICOR_BENCH=ON
	cmake --build $(BUILD)

run: build
	./$(BUILD)/vellicor-generate

test: build
	$(MAKE) --no-print-directory test-suite test-sanitized test-fuzz lint

test-suite:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitized:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLICOR_SANITIZE=ON
	cmake --build $(ASAN_BUILD)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

test-fuzz:
	scripts/fuzz --regressions $(FUZZ_BUILD)
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz $(FUZZ_BUILD)

lint:
	scripts/lint $(BUILD)

bench: build
	./$(BUILD)/bench/vellicor_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	scripts/bench-batch $(BUILD)/vellicor-generate

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
