# make run   installs what is missing, builds a release zup and dumps the built binary itself
# make test  installs what is missing, builds, and runs every test (plain, sanitizer, short fuzz run)
# make check builds and runs the tests of the plain build only (no install step)
# make bench times zup against readelf -aW on large shared libraries, then against its peers on
#            four kinds of work (bench/rows.sh; not a test)
JOBS ?= $(shell nproc)
BUILD ?= build
SAN_BUILD ?= build-san
FUZZ_BUILD ?= build-fuzz

.PHONY: run test deps build check sanitize fuzz bench clean

deps:
	./scripts/install-deps

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	./$(BUILD)/zup ./$(BUILD)/zup

check: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

sanitize:
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZUP_SANITIZE=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j $(JOBS) --output-on-failure

fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZUP_FUZZ=ON -DZUP_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_registry
	./fuzz/run-fuzz $(FUZZ_BUILD)/fuzz/fuzz_registry

test: deps check sanitize fuzz

bench: build
	./bench/compare-readelf.sh ./$(BUILD)/zup
	./bench/rows.sh ./$(BUILD)/zup

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
