# Thin wrapper over CMake + Ninja.
JOBS   ?= $(shell nproc 2>/dev/null || echo 4)
PREFIX ?= /usr/local
GEN    := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build check demo install clean bench

all: build

build:
	cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build build -j $(JOBS)

# Sanitizer build in its own tree, then every unit and lit test through ctest.
check:
	cmake -S . -B build-check $(GEN) -DCMAKE_BUILD_TYPE=Debug -DZEB_SANITIZE=ON
	cmake --build build-check -j $(JOBS)
	cd build-check && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS)

demo: build
	@sh demo/run.sh build/bin

install: build
	cmake --install build --prefix $(PREFIX)

bench: build
	@sh bench/run.sh build/bin

clean:
	rm -rf build build-check
