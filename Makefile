# `make` builds into build/ with what is installed. `make demo` first installs the missing
# Debian packages of scripts/packages.txt (what the build and the demo need; `make deps-build`
# alone does that), `make test` also those of scripts/packages-test.txt (`make deps`).
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps deps-build build build-asan build-tsan windows windows-build demo test test-normal test-asan test-tsan package differential clean

all: build

deps:
	@scripts/deps.sh

deps-build:
	@scripts/deps.sh build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVT_WINDOWS_BIN=$(CURDIR)/build-windows/bin \
	  $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) -- --no-print-directory

build-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKVT_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS) -- --no-print-directory

# ThreadSanitizer: only what the tests labelled "threads" need (the target kvt_threaded).
build-tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVT_TSAN=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-tsan -j $(JOBS) --target kvt_threaded -- --no-print-directory

# The Windows programs, cross-built with MinGW-w64 into build-windows/bin/*.exe, and the
# release folder build-windows/release/ (the three programs, README.txt, VALIDATION.txt).
# Installs the missing Debian packages first, as make test does.
windows: deps
	@$(MAKE) --no-print-directory windows-build

windows-build:
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build-windows -j $(JOBS) -- --no-print-directory

demo: deps-build
	@$(MAKE) --no-print-directory build
	scripts/demo.sh build/bin

test-normal: build windows-build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

test-tsan: build-tsan
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) -L threads

test: deps
	@$(MAKE) --no-print-directory test-normal test-asan test-tsan

# The Debian packages build/kvt-tools_<version>_<arch>.deb (the three programs) and
# build/kvt-tools-testkit_<version>_<arch>.deb (the test kit), by CPack: cmake/install.cmake.
package: build
	cd build && cpack -G DEB

# Old and new programs side by side on the same inputs, every output compared byte for byte:
# `make differential OLD=/path/to/old/bin` (NEW defaults to this tree's build/bin, built first).
# DIFFERENTIAL_FLAGS="-g conv,vali" runs only those case groups, "-k" keeps the work folder.
NEW ?= build/bin
differential:
	@test -n "$(OLD)" || { echo "make differential OLD=/path/to/old/bin [NEW=...]"; exit 2; }
	@if [ "$(NEW)" = build/bin ]; then $(MAKE) --no-print-directory build; fi
	scripts/differential.sh $(DIFFERENTIAL_FLAGS) $(OLD) $(NEW)

clean:
	rm -rf build build-asan build-tsan build-windows demo
