# The two commands: `make run` and `make test`. Both install what is missing,
# configure and build. ASAN=1 (address + undefined behaviour) or TSAN=1
# build and test in a separate folder.
JOBS ?= $(shell nproc)

ifeq ($(ASAN),1)
BUILD_DIR ?= build-asan
CMAKE_FLAGS += -DASAN=ON -DLUMO_BENCHMARKS=OFF
else ifeq ($(TSAN),1)
BUILD_DIR ?= build-tsan
CMAKE_FLAGS += -DTSAN=ON -DLUMO_BENCHMARKS=OFF
else
BUILD_DIR ?= build
endif

.PHONY: all deps configure build run game test test-only bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

# Configured once; after that Ninja re-runs CMake itself when a CMake file
# changes.
configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what the demo needs: the runtime, the demo builder and the demo pack.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target lumo LumoDemo
	@$(BUILD_DIR)/lumo

# An author's own game in one command: `make game SRC=dir` builds the pack of
# the sources in dir into $(BUILD_DIR)/games/<dir's name>-<hash>/game, the
# hash of dir's absolute path keeping apart two source folders of one name
# (the source folder is only read), then plays it; HEADLESS=1 and FRAMES=N
# are passed on.
# A fault in the sources stops it with the builder's own line and status.
game: configure
	@test -n "$(SRC)" || { echo "make game: name the game's source folder: make game SRC=DIR" >&2; exit 2; }
	@test -d "$(SRC)" || { echo "make game: $(SRC): no such folder" >&2; exit 2; }
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target lumo lumo-demo-builder
	@src="$$(cd "$(SRC)" && pwd)" && \
	  out="$(BUILD_DIR)/games/$$(basename "$$src")-$$(printf '%s' "$$src" | sha256sum | cut -c1-8)" && \
	  $(BUILD_DIR)/lumo-demo-builder --source "$(SRC)" --content "$$out/content" --pack "$$out/game/LumoMain.kvk" && \
	  $(BUILD_DIR)/lumo "$$out/game" $(if $(filter 1,$(HEADLESS)),--headless) $(if $(FRAMES),--frames $(FRAMES))

# The long tests (label "long") run only when asked: `ctest -L long`.
# CTest gets LUMO_TEST_SLOTS_PER_PROCESSOR slots per job: shards that
# mostly wait run side by side, each taking slots for the processor it uses
# (Tests/CMakeLists.txt).
# test-only runs the tests of what is built, building nothing (CI builds
# the benchmarks beside it).
test: build
	@$(MAKE) --no-print-directory test-only

test-only:
	@cd $(BUILD_DIR) && slots=$$(sed -n 's/^LUMO_TEST_SLOTS_PER_PROCESSOR:STRING=//p' CMakeCache.txt) && \
	  ctest -j $$(( $(JOBS) * $${slots:-1} )) --output-on-failure --timeout 300 -LE long

# Benchmarks are built here only, at the engine's release flags.
bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target lumo_benchmarks
	@$(BUILD_DIR)/Benchmarks/lumo_benchmarks

# The libFuzzer targets (file readers, decoders, XML, messages, packs), built
# with clang in build-fuzz (FUZZ_SECONDS=60 each; FUZZ_TARGET=NAME for one,
# names listed in Tools/Fuzz/run-fuzz.sh).
fuzz: deps
	@JOBS=$(JOBS) bash Tools/Fuzz/run-fuzz.sh

clean:
	@rm -rf build build-asan build-tsan
