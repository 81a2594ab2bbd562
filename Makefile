# The README's commands. Each works on a fresh Debian 12 machine: it installs what is missing,
# configures, builds and runs.
PRESET ?= dev
JOBS ?= $(shell nproc)

.PHONY: demo test deps build clean

deps:
	scripts/install-deps

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# Builds (converting the bundled sample scan on the way) and runs the sample host on it; the
# screenshots land in build/$(PRESET)/demo.
demo: build
	mkdir -p build/$(PRESET)/demo
	build/$(PRESET)/samples/host/tessaline-demo --out build/$(PRESET)/demo

clean:
	rm -rf build
