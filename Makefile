# The user's entry points. Every target installs what is missing first.
PACKAGES := cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev pkg-config python3
BUILD_TEST := build/test
BUILD_RELEASE := build/release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: help all deps build test demo demo-telnet demo-check picture format format-check tidy clean fuzz bench bench-build start-order install package package-check

all: build ## the same as build

# The targets, one line each, from the "##" note on each rule line.
help: ## this list
	@awk -F ':.*## ' '/^[a-z][a-z-]*:.*## / { printf "  %-14s %s\n", $$1, $$2 }' $(firstword $(MAKEFILE_LIST))

# Installs the Debian packages that are not there yet: apt-get as root, sudo otherwise.
deps: ## install the Debian packages the build needs that are missing
	@missing=""; for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

# Release build; the programs land in build/bin/. MAINTAINER="Name <address>" names the
# package's maintainer (default: DEBFULLNAME and DEBEMAIL, else the last commit's author).
build: deps ## release build; the programs land in build/bin/
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMO_BIN_DIR=$(CURDIR)/build/bin \
	  $(if $(MAINTAINER),"-DTALMO_MAINTAINER=$(MAINTAINER)")
	cmake --build $(BUILD_RELEASE) -j $(JOBS)

# Sanitizer build of everything, then every test through CTest. Its programs stay in
# build/test/bin/, so build/bin/ only ever holds the release.
test: EXTRA_PACKAGES = clang-format clang-tidy
test: deps ## sanitizer build of everything, every test (CTest), then the format and tidy checks
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALMO_SANITIZE=ON -DTALMO_BIN_DIR=$(CURDIR)/$(BUILD_TEST)/bin
	cmake --build $(BUILD_TEST) -j $(JOBS)
	cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory format-check tidy

PREFIX ?= /usr/local

# Programs, manual pages and documentation under PREFIX (use sudo for a system prefix).
install: build ## programs, manual pages and documentation under PREFIX (/usr/local)
	cmake --install $(BUILD_RELEASE) --prefix $(PREFIX)

# A Debian package of the release build, in build/release/.
package: EXTRA_PACKAGES += dpkg-dev file
package: build ## a Debian package of the release build, in build/release/
	cd $(BUILD_RELEASE) && cpack -G DEB

# lintian on the package (any E tag fails), then installs it on this machine, runs the
# programs and removes it again.
package-check: EXTRA_PACKAGES += lintian
package-check: package ## lintian, then install, run and remove the package on this machine
	tools/package-check.sh $(BUILD_RELEASE)

# A fresh sample BBS under build/demo/ and the door run in this terminal for its applicant
# (DEMO_USER=Dave_Mercer for the one whose phone number a member already has).
demo: build ## a sample BBS and the door in this terminal: you are the caller
	tools/demo.sh

# The same demo served to one telnet caller on 127.0.0.1:DEMO_PORT.
DEMO_PORT ?= 2323
demo-telnet: EXTRA_PACKAGES = socat
demo-telnet: build ## the demo for one telnet caller on 127.0.0.1:DEMO_PORT (2323)
	tools/demo.sh --telnet $(DEMO_PORT)

# Both demos played by a script instead of a person (telnet on a free port unless DEMO_PORT is
# given); fails unless the applicant is validated.
demo-check: EXTRA_PACKAGES = socat python3
demo-check: build ## both demos played by a script; fails unless the applicant is validated
	python3 tools/demo-check.py

# The README's picture of the caller's screen, rendered from the bytes of a harness run of the
# release door.
picture: EXTRA_PACKAGES = ansilove
picture: build ## the README's picture of the caller's screen, rendered again
	tools/caller-picture.sh $(BUILD_RELEASE)

# Each fuzz target runs FUZZ_SECONDS on its seed corpus (copied, so the seeds stay clean).
FUZZ_SECONDS ?= 60
fuzz: EXTRA_PACKAGES = clang libclang-rt-dev
fuzz: deps ## each fuzz target for FUZZ_SECONDS (60) on a copy of its seeds
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALMO_FUZZ=ON -DTALMO_TESTS=OFF -DTALMO_BIN_DIR=$(CURDIR)/build/fuzz/bin
	cmake --build build/fuzz -j $(JOBS)
	tools/run-fuzzers.sh build/fuzz/fuzz fuzz/corpus $(FUZZ_SECONDS)

# The bench programs built and not run (the CI builds them, so that they keep building).
bench-build: deps ## the bench programs built, not run
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMO_BENCH=ON -DTALMO_TESTS=OFF -DTALMO_BIN_DIR=$(CURDIR)/build/bench/bin
	cmake --build build/bench -j $(JOBS)

# Speed and memory, measured side by side with their references in one run.
bench: EXTRA_PACKAGES = strace
bench: bench-build ## speed and memory beside their references, one table
	bench/run.sh build/bench

# The door's start-up code, laid together by the release link: rewrite its list after start-up
# changed (the bench's start-up rows show when it has gone stale).
start-order: EXTRA_PACKAGES = valgrind
start-order: deps ## rewrite validator/start-order.ld from profiled starts of the door
	JOBS=$(JOBS) bench/start-order.sh

# Every C++ file laid out by the repository's .clang-format; format-check only says where not.
format: EXTRA_PACKAGES = clang-format
format: deps ## clang-format every C++ file in place
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check: EXTRA_PACKAGES = clang-format
format-check: deps ## fail when a C++ file is not clang-formatted
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

# The .clang-tidy checks over every source file of the test build (each finding is an error).
TIDY_FOLDERS := platform|console|doorkit|validator|configtool|tools|tests|bench|fuzz|gate
tidy: EXTRA_PACKAGES = clang-tidy
tidy: deps ## the .clang-tidy checks over every source file (findings are errors)
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALMO_SANITIZE=ON -DTALMO_BIN_DIR=$(CURDIR)/$(BUILD_TEST)/bin
	run-clang-tidy -p $(BUILD_TEST) -j $(JOBS) -quiet -extra-arg=-Wno-unknown-warning-option \
	  '$(CURDIR)/($(TIDY_FOLDERS))/'

clean: ## remove build/
	rm -rf build
