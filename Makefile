# Thin wrapper over CMake + Ninja.
JOBS   ?= $(shell nproc 2>/dev/null || echo 4)
PREFIX ?= /usr/local
GEN    := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build check fuzz fuzz-run demo install clean bench

all: build

build:
	cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build build -j $(JOBS)

# Sanitizer build in its own tree with warnings fatal, then every unit and lit test through
# ctest with leak detection on.
check:
	cmake -S . -B build-check $(GEN) -DCMAKE_BUILD_TYPE=Debug -DZEB_SANITIZE=ON -DZEB_WERROR=ON
	cmake --build build-check -j $(JOBS)
	cd build-check && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# libFuzzer harnesses (clang) in their own tree; fuzz-run gives each FUZZ_SECONDS.
FUZZ_SECONDS ?= 20
fuzz:
	cmake -S . -B build-fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEB_FUZZ=ON \
	  -DZEB_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

fuzz-run: fuzz
	@sh tests/fuzz/run.sh build-fuzz/fuzz tests/fuzz/corpus $(FUZZ_SECONDS)

demo: build
	@sh demo/run.sh build/bin

install: build
	cmake --install build --prefix $(PREFIX)

# Our programs beside their LLVM peers (BENCH_SCALE, BENCH_GROWTH=0, BENCH_REPEAT: see
# bench/README.md); bench/run.sh times every option of the tool programs on its own.
bench: build
	@python3 bench/peers.py build/bin

clean:
	rm -rf build build-check build-fuzz
