# Convenience front end over CMake. `make demo` builds the library, the
# programs and the plug-ins and runs the main job on the bundled sample
# database; `make test` builds everything else too and runs every test;
# `make install PREFIX=/usr/local` installs (DESTDIR is honoured); `make web`
# serves the search page on the sample database with lighttpd on 127.0.0.1.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# Warnings are errors in the tests' builds: `make test` sets them so in a new
# build folder. Every target keeps what an existing build folder was
# configured with (`make demo` and `make install`: off when new), so that
# `make test` after `make demo` reuses the demo's objects instead of
# compiling the library again with other flags. WERROR=ON or OFF on the
# command line changes the folder's setting.
WERROR ?=

.PHONY: all configure build programs demo zserver-demo bench-zserver web test test-sanitize fuzz fuzz-ci fuzz-long bench bench-peers install clean

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(WERROR),-DRT_WERROR=$(WERROR))

build: configure
	cmake --build $(BUILD) -j $(JOBS)

programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target programs

demo: programs
	./scripts/demo.sh $(BUILD)

# The sample database served over Z39.50 and SRU by retrieval-zserver on
# 127.0.0.1 (ZSERVER_PORT, default 9999) and searched with yaz-client.
zserver-demo: programs
	./scripts/zserver-demo.sh $(BUILD)

web: build
	./scripts/web.sh $(BUILD)

test: WERROR := $(or $(WERROR),$(if $(wildcard $(BUILD)/CMakeCache.txt),,ON))
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# The sanitizer runtime intercepts dlopen, so a plug-in named without a folder
# is searched with the runtime's run path instead of the program's $ORIGIN:
# LD_LIBRARY_PATH points the search at the folder the plug-ins are built in.
test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DRT_SANITIZE=ON -DRT_BUILD_BENCH=OFF -DRT_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	LD_LIBRARY_PATH=$(CURDIR)/$(ASAN_BUILD)/bin \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Fuzz targets of tests/fuzz with libFuzzer: Clang builds the whole tree
# (warnings are errors there too) with coverage and the sanitizers.
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRT_FUZZ=ON -DRT_BUILD_BENCH=OFF -DRT_WERROR=ON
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

# Z39.50 and SRU through retrieval-zserver on the generated corpus of
# bench-peers: time per exchange next to the library in process, SRU
# requests per second next to the command server's process per request.
bench-zserver: build
	./bench/zserver/run.sh $(BUILD)

# The prefix is given at install time, so one build installs anywhere.
install: programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
