# The two set-up commands: `make run` and `make test`. Both install what is missing first.
PRESET ?= default
BUILD_DIR := $(if $(filter default,$(PRESET)),build,build-$(PRESET))
# Where `make install` puts the programs (bin/) and their files (share/ossaline/); DESTDIR is honoured.
PREFIX ?= /usr/local

.PHONY: run test deps configure build windows windows-package install package bench format clean

run: build
	$(BUILD_DIR)/bin/ossaline

# The Windows programs and tests too: cross-built with mingw-w64, run under Wine.
test: build windows
	ctest --preset $(PRESET)
	ctest --preset windows
	@if [ -f build-windows/wine/prefix.unusable ]; then \
		echo "The Windows tests were SKIPPED: $$(cat build-windows/wine/prefix.unusable)"; fi

deps:
	scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package (ossaline_VERSION_ARCH.deb) in the build folder.
package: build
	cd $(BUILD_DIR) && cpack

windows: deps
	cmake --preset windows
	cmake --build --preset windows

# The Windows installer (build-windows/ossaline-VERSION-win64.exe), made with NSIS.
windows-package: windows
	cd build-windows && cpack

bench: build
	bench/copy/run.sh $(BUILD_DIR)

format: configure
	cmake --build --preset $(PRESET) --target format

clean:
	rm -rf build build-ci build-asan build-windows
