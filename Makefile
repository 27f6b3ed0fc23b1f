# SPDX-License-Identifier: MIT
# make play:      install what is missing, build, play the album from this folder.
# make test:      install what is missing, build with warnings as errors, run
#                 every test (unit tests, the same under AddressSanitizer +
#                 UndefinedBehaviorSanitizer, the programs that use two
#                 threads under ThreadSanitizer, fuzz targets for a bounded
#                 time, the headless end-to-end tests, the render digests
#                 from the plain loops only, and the unit tests and digests
#                 of an arm64 build under emulation).
# make install:   build and install under PREFIX (default /usr/local), staged
#                 under DESTDIR when given; never installs packages (it names
#                 the missing ones and stops). make uninstall (with the same
#                 DESTDIR) removes what that install created, nothing else.
JOBS ?= $(shell nproc)
TESTS ?= ON
PREFIX ?= /usr/local
# WERROR=ON makes every compiler warning an error (make test sets it); left
# empty, a build folder keeps what it was configured with (off at first).
WERROR ?=
werror_option = $(if $(WERROR),-DVELVANE_WERROR=$(WERROR))
# Set by make install only, so that other builds keep the configured prefix.
install_prefix =

# The arm64 build's programs run under the user-mode emulator.
arm64_emulator = qemu-aarch64 -L /usr/aarch64-linux-gnu

.PHONY: play test build build-asan build-tsan build-fuzz build-plain build-arm64 test-plain test-arm64 bench clean install uninstall

play:
	scripts/deps.sh build
	$(MAKE) build TESTS=OFF
	./build/velmora

build:
	cmake -S . -B build -G Ninja -DVELVANE_TESTS=$(TESTS) $(werror_option) $(install_prefix) >/dev/null
	cmake --build build -j $(JOBS)

build-asan:
	cmake -S . -B build-asan -G Ninja -DVELVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(werror_option) >/dev/null
	cmake --build build-asan -j $(JOBS)

# Only the programs scripts/run-tsan.sh runs.
build-tsan:
	cmake -S . -B build-tsan -G Ninja -DVELVANE_TSAN=ON $(werror_option) >/dev/null
	cmake --build build-tsan -j $(JOBS) --target song_tests sound_tests zarnow

build-fuzz:
	cmake -S . -B build-fuzz -G Ninja -DVELVANE_FUZZ=ON -DVELVANE_TESTS=OFF $(werror_option) \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build build-fuzz -j $(JOBS)

# The plain render loops only, also on x86 (-DVELVANE_SIMD=OFF): zarnow.
build-plain:
	cmake -S . -B build-plain -G Ninja -DVELVANE_SIMD=OFF -DVELVANE_TESTS=OFF $(werror_option) >/dev/null
	cmake --build build-plain -j $(JOBS) --target zarnow

# 64-bit ARM with Debian's cross compiler: the engine, zarnow and their unit
# tests, without the window system.
build-arm64:
	cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	      -DVELVANE_WINDOW_SYSTEM=OFF $(werror_option) >/dev/null
	cmake --build build-arm64 -j $(JOBS)

# Every render digest from the plain loops.
test-plain: build-plain
	/usr/bin/python3 tests/e2e/render_identity_test.py --all --zarnow build-plain/zarnow

# The unit tests on arm64 under the emulator, and every album song rendered
# there with the bytes recorded on x86 (one setting: emulated, a render takes
# about twelve times as long as a plain one here).
test-arm64: build-arm64
	cd build-arm64 && ctest --output-on-failure --no-tests=error -L unit -j $(JOBS)
	/usr/bin/python3 tests/e2e/render_identity_test.py --emulator "$(arm64_emulator)" --zarnow build-arm64/zarnow \
	      --settings 22050:float

test:
	scripts/deps.sh test
	$(MAKE) build build-asan build-tsan build-fuzz build-plain build-arm64 WERROR=ON
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure --no-tests=error -L unit -j $(JOBS)
	scripts/run-tsan.sh build-tsan
	$(MAKE) test-plain test-arm64
	scripts/run-fuzz.sh build-fuzz

install:
	scripts/deps.sh build --check
	$(MAKE) build TESTS=OFF install_prefix=-DCMAKE_INSTALL_PREFIX=$(PREFIX)
	DESTDIR="$(DESTDIR)" scripts/install.sh build

uninstall:
	DESTDIR="$(DESTDIR)" scripts/uninstall.sh build/install_record.txt

bench: build
	@for b in build/bench/*_bench; do [ -x $$b ] && $$b; done

clean:
	rm -rf build build-asan build-tsan build-fuzz build-plain build-arm64
