# `make` builds into build/ with what is installed. `make demo` and `make test` first
# install the missing Debian packages of scripts/packages.txt (`make deps` alone does that).
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan windows windows-build demo test test-normal test-asan package clean

all: build

deps:
	@scripts/deps.sh

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVT_WINDOWS_BIN=$(CURDIR)/build-windows/bin \
	  $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) -- --no-print-directory

build-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKVT_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS) -- --no-print-directory

# The Windows programs, cross-built with MinGW-w64 into build-windows/bin/*.exe, and the
# release folder build-windows/release/ (the three programs, README.txt, VALIDATION.txt).
# Installs the missing Debian packages first, as make test does.
windows: deps
	@$(MAKE) --no-print-directory windows-build

windows-build:
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build-windows -j $(JOBS) -- --no-print-directory

demo: deps
	@$(MAKE) --no-print-directory build
	scripts/demo.sh build/bin

test-normal: build windows-build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

test: deps
	@$(MAKE) --no-print-directory test-normal test-asan

# The Debian package build/kvt-tools_<version>_<arch>.deb (CPack; see cmake/install.cmake).
package: build
	cd build && cpack -G DEB

clean:
	rm -rf build build-asan build-windows demo
