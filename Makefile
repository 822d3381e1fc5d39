# Quick start: `make demo` and `make test`. Both install missing Debian packages first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan windows demo test test-normal test-asan clean

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVT_WINDOWS_BIN=$(CURDIR)/build-windows/bin \
	  $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) -- --no-print-directory

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKVT_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS) -- --no-print-directory

# The Windows programs, cross-built with MinGW-w64 into build-windows/bin/*.exe, and the
# release folder build-windows/release/ (the three programs, README.txt, VALIDATION.txt).
windows: deps
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build-windows -j $(JOBS) -- --no-print-directory

demo: build
	scripts/demo.sh build/bin

test-normal: build windows
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

test: test-normal test-asan

clean:
	rm -rf build build-asan build-windows demo
