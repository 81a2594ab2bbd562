# The README's commands. Each works on a fresh Debian 12 machine: it installs what is missing,
# configures, builds and runs.
PRESET ?= dev
JOBS ?= $(shell nproc)

.PHONY: test deps build clean

deps:
	scripts/install-deps

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

clean:
	rm -rf build
