# The two set-up commands: `make run` and `make test`. Both install what is missing first.
PRESET ?= default
BUILD_DIR := $(if $(filter default,$(PRESET)),build,build-$(PRESET))

.PHONY: run test deps configure build bench format clean

run: build
	$(BUILD_DIR)/bin/ossaline

test: build
	ctest --preset $(PRESET)

deps:
	scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

bench: build
	bench/copy/run.sh $(BUILD_DIR)

format: configure
	cmake --build --preset $(PRESET) --target format

clean:
	rm -rf build build-ci build-asan
