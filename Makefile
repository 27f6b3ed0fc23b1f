# make play: install what is missing, build, play the album from this folder.
# make test: install what is missing, build, run every test (unit tests, the
#            same under AddressSanitizer + UndefinedBehaviorSanitizer, fuzz
#            targets for a bounded time, and the headless end-to-end tests).
JOBS ?= $(shell nproc)
TESTS ?= ON

.PHONY: play test build build-asan build-fuzz bench clean

play:
	scripts/deps.sh build
	$(MAKE) build TESTS=OFF
	./build/velmora

build:
	cmake -S . -B build -G Ninja -DVELVANE_TESTS=$(TESTS) >/dev/null
	cmake --build build -j $(JOBS)

build-asan:
	cmake -S . -B build-asan -G Ninja -DVELVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build build-asan -j $(JOBS)

build-fuzz:
	cmake -S . -B build-fuzz -G Ninja -DVELVANE_FUZZ=ON -DVELVANE_TESTS=OFF \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build build-fuzz -j $(JOBS)

test:
	scripts/deps.sh test
	$(MAKE) build build-asan build-fuzz
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -L unit -j $(JOBS)
	scripts/run-fuzz.sh build-fuzz

bench: build
	@for b in build/bench/*_bench; do [ -x $$b ] && $$b; done

clean:
	rm -rf build build-asan build-fuzz
