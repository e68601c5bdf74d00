# Top-level commands. `make demo` runs the bundled example; `make test` runs every test.

BUILD ?= build
RLIB ?= $(abspath $(BUILD)/Rlib)
JOBS ?= 2
DEMO_DIR ?= $(abspath demo-run)

.PHONY: all deps build cpp-test r-install r-test test layout-check demo validate clean fuzz sanitize memcheck check site

all: build

# Installs missing Debian packages (as root) or lists them.
deps:
	tools/install_deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMREL_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)

cpp-test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# Objects left in src/ are kept only where they were compiled from today's
# bytes (tools/r_objects.sh compares every source and header with the
# manifest of the last install), so a second command compiles nothing again
# and no object built against an older header is ever linked.
R_OBJECTS ?= $(abspath $(BUILD)/r-objects.sha256)
r-install: deps
	mkdir -p $(RLIB)
	tools/r_objects.sh prune $(R_OBJECTS)
	MAKEFLAGS=-j$(JOBS) R CMD INSTALL --no-multiarch --library=$(RLIB) .
	tools/r_objects.sh record $(R_OBJECTS)

r-test: r-install
	BRALVIN_CLI=$(abspath $(BUILD)/tamrel) Rscript tools/run_r_tests.R $(RLIB)

# The folders of src/ include each other one way only.
layout-check:
	tools/check_include_graph.sh src

test: layout-check cpp-test r-test

# R CMD build, then R CMD check --as-cran on the tarball, offline: the
# incoming checks that ask CRAN and test URLs are off (no network is
# assumed), and so is the PDF manual (no LaTeX). ERRORs and WARNINGs fail;
# NOTEs are listed. The check's folder is $(CHECK_DIR); its log is
# $(CHECK_DIR)/bralvin.Rcheck/00check.log.
CHECK_DIR ?= $(abspath $(BUILD)/check)
CHECK_ENV = _R_CHECK_CRAN_INCOMING_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false \
  _R_CHECK_FORCE_SUGGESTS_=true MAKEFLAGS=-j$(JOBS)
check:
	tools/install_deps.sh check
	rm -rf $(CHECK_DIR)
	mkdir -p $(CHECK_DIR)
	cd $(CHECK_DIR) && $(CHECK_ENV) R CMD build --no-manual $(CURDIR)
	cd $(CHECK_DIR) && $(CHECK_ENV) R CMD check --as-cran --no-manual bralvin_*.tar.gz
	tools/check_status.sh $(CHECK_DIR)/bralvin.Rcheck/00check.log

# The pkgdown website, into docs/ (the package is installed into $(RLIB)
# first, for the examples and vignettes). Offline: pkgdown would otherwise
# ask CRAN and Bioconductor whether they list the package.
site: r-install
	tools/install_deps.sh site
	R_LIBS=$(RLIB) Rscript -e 'options(pkgdown.internet = FALSE)' \
	  -e 'pkgdown::build_site(".", install = FALSE, new_process = FALSE)'

# Only the package: the demo needs neither the C++ tests nor the command line.
demo: r-install
	Rscript tools/run_demo.R $(RLIB) $(DEMO_DIR)

# Demographic validation against the input rates (several minutes; not part of `make test`).
# DemoKin (vendored source) is installed into $(RLIB) for the comparison of
# the shipped Swedish data with their source; nothing else needs it.
validate: r-install
	tools/install_demokin.sh $(RLIB)
	Rscript validation/run.R $(RLIB)

# Fuzzing (clang-14 and libclang-rt-14-dev): every target for FUZZ_SECONDS on
# its corpus (under $(FUZZ_BUILD)/corpus); findings land in $(FUZZ_BUILD)/artifacts.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_CXX ?= clang++-14
FUZZ_CC ?= clang-14
# `FUZZ_SANITIZERS=undefined FUZZ_BUILD=build-fuzz-fast` runs far more inputs a
# second; fuzz/replay.sh then runs the corpora through the AddressSanitizer build.
FUZZ_SANITIZERS ?= address,undefined
fuzz:
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTAMREL_FUZZ=ON -DTAMREL_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,$(FUZZ_SANITIZERS) -fno-sanitize-recover=undefined"
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_supfile fuzz_popfiles fuzz_startup fuzz_simulate
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The C++ tests and a command-line run of the bundled example under
# AddressSanitizer and UndefinedBehaviorSanitizer.
SAN_BUILD ?= build-sanitize
sanitize:
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(SAN_BUILD) -j$(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS)
	tools/sanitize_example.sh $(SAN_BUILD)/tamrel

# valgrind on an R process that runs the bundled example twice.
memcheck: r-install
	tools/memcheck.sh $(RLIB)

# Benchmark scenarios (bench/README.md): wall and CPU time, person-months and
# events per second, peak memory; figures also in bench/results.json; then
# the figures against their targets and the R readers and writers on a
# million persons. BENCH_SIZES="10000 100000 1000000" adds the large run
# (minutes); 10000000 adds ten million persons without census (long, 5 GB).
BENCH_BUILD ?= build-bench
BENCH_SIZES ?= 10000 100000
BENCH_THREADS ?= 2
# The all-single shape (one portion, with census, 100 yearly portions); empty for none.
BENCH_SINGLE ?= 1000000
.PHONY: bench bench-peers bench-rlib
bench-rlib:
	@if [ ! -f $(RLIB)/bralvin/DESCRIPTION ]; then $(MAKE) r-install; fi

bench: bench-rlib
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTAMREL_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j$(JOBS) --target tamrel
	BENCH_RLIB=$(RLIB) BENCH_THREADS=$(BENCH_THREADS) BENCH_SINGLE="$(BENCH_SINGLE)" \
	  bench/run_bench.sh $(BENCH_BUILD)/tamrel "$(BENCH_SIZES)" $(BENCH_BUILD)/scenarios bench/results.json
	bench/targets.sh bench/results.json
	Rscript bench/r_io.R $(RLIB)

# bralvin against MicSim (installed from CRAN into $(PEER_LIB) when missing;
# never a dependency of the package) on one closed population, PEER_REPEATS
# runs of each, alternating, at PEER_SIZES (persons:years).
PEER_LIB ?= $(abspath $(BUILD)/Rlib-peers)
PEER_REPEATS ?= 3
PEER_SIZES ?= 1000:100 10000:50
bench-peers: bench-rlib
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTAMREL_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j$(JOBS) --target tamrel
	bench/install_micsim.sh $(PEER_LIB)
	R_LIBS=$(RLIB) Rscript bench/peers.R $(PEER_LIB) $(BENCH_BUILD)/tamrel $(PEER_REPEATS) "$(PEER_SIZES)"

clean:
	rm -rf $(BUILD) demo-run
	find src -name '*.o' -delete
	rm -f src/*.so
