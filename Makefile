# Convenience front end over CMake. `make demo` builds everything and runs the
# main job on the bundled sample database; `make test` builds and runs every
# test; `make web` serves the search page on the sample database with
# lighttpd on 127.0.0.1.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)

.PHONY: all build demo web test test-sanitize fuzz fuzz-ci fuzz-long bench bench-peers clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	./scripts/demo.sh $(BUILD)

web: build
	./scripts/web.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# The sanitizer runtime intercepts dlopen, so a plug-in named without a folder
# is searched with the runtime's run path instead of the program's $ORIGIN:
# LD_LIBRARY_PATH points the search at the folder the plug-ins are built in.
test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DRT_SANITIZE=ON -DRT_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	LD_LIBRARY_PATH=$(CURDIR)/$(ASAN_BUILD)/bin \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Fuzz targets of tests/fuzz with libFuzzer: Clang builds the whole tree
# (warnings are errors there too) with coverage and the sanitizers.
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRT_FUZZ=ON -DRT_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each target for a fixed number of inputs (CI), or for an hour each.
fuzz-ci: fuzz
	./scripts/fuzz.sh ci $(FUZZ_BUILD)

fuzz-long: fuzz
	./scripts/fuzz.sh long $(FUZZ_BUILD)

bench: build
	./scripts/bench.sh $(BUILD)

# Per-request comparison with SQLite FTS5 on the Debian package records and a
# generated corpus of 1,000,000 records (made once into RT_PEERS_DATA).
bench-peers: build
	./bench/peers/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
