# make run   installs what building and running needs, builds a release zup and dumps the built binary itself
# make test  installs everything else the tests need, builds, and runs every test (plain, style, sanitizer, short fuzz run)
# make check builds and runs the tests of the plain build only (no install step)
# make bench times zup against readelf -aW on large shared libraries, then against its peers on
#            several kinds of work (bench/rows.sh), large COFF objects against llvm-readobj
#            (bench/compare-readobj.sh) and -dD against llvm-dwarfdump (not a test)
JOBS ?= $(shell nproc)
BUILD ?= build
SAN_BUILD ?= build-san
FUZZ_BUILD ?= build-fuzz

.PHONY: run test deps deps-build build build-zup check format-check sanitize fuzz bench clean

# the packages of scripts/deps/build.txt alone, or of every list
deps-build:
	./scripts/install-deps build

deps:
	./scripts/install-deps

# zup alone, without the test programs (which need GoogleTest and Python)
build-zup:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DZUP_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DZUP_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: deps-build build-zup
	./$(BUILD)/zup ./$(BUILD)/zup

check: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

# every C and C++ source of the program, its tests and its fuzz target in the style of .clang-format
FORMAT_SOURCES = $(shell git ls-files '*.cpp' '*.hpp' '*.c' '*.h' | grep -v '^tests/fixtures/')
format-check:
	@clang-format --dry-run --Werror $(FORMAT_SOURCES) && echo "format-check: every source in the house style"

sanitize:
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZUP_SANITIZE=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j $(JOBS) --output-on-failure

fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZUP_FUZZ=ON -DZUP_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_registry
	./fuzz/run-fuzz $(FUZZ_BUILD)/fuzz/fuzz_registry

test: deps check format-check sanitize fuzz

bench: build
	./bench/compare-readelf.sh ./$(BUILD)/zup
	./bench/rows.sh ./$(BUILD)/zup
	./bench/rows.sh ./$(BUILD)/zup dynstr corlib archive coff16
	./bench/compare-readobj.sh ./$(BUILD)/zup
	./bench/compare-dwarfdump.sh ./$(BUILD)/zup

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
