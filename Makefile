# The README's commands. Each works on a fresh Debian 12 machine: it installs what is missing,
# configures, builds and runs.
PRESET ?= dev
# The demo runs an optimised build, so its report gives what a user of the library gets.
DEMO_PRESET ?= release
JOBS ?= $(shell nproc)

.PHONY: demo test deps build clean

deps:
	scripts/install-deps

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# Builds the engine and the sample host (converting the bundled sample scan on the way) and runs
# the host on it; the screenshots land in build/$(DEMO_PRESET)/demo.
demo: deps
	cmake --preset $(DEMO_PRESET)
	cmake --build --preset $(DEMO_PRESET) -j $(JOBS) --target tessaline-demo
	mkdir -p build/$(DEMO_PRESET)/demo
	build/$(DEMO_PRESET)/samples/host/tessaline-demo --out build/$(DEMO_PRESET)/demo

clean:
	rm -rf build
