# Top-level commands. `make demo` runs the bundled example; `make test` runs every test.

BUILD ?= build
RLIB ?= $(abspath $(BUILD)/Rlib)
JOBS ?= 2
DEMO_DIR ?= $(abspath demo-run)

.PHONY: all deps build cpp-test r-install r-test test demo validate clean

all: build

# Installs missing Debian packages (as root) or lists them.
deps:
	tools/install_deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMREL_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)

cpp-test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# R's build does not track header dependencies: objects left from an older
# tree could disagree with today's record layouts, so they are removed first.
r-install: deps
	mkdir -p $(RLIB)
	find src -name '*.o' -delete
	rm -f src/*.so
	MAKEFLAGS=-j$(JOBS) R CMD INSTALL --no-multiarch --library=$(RLIB) .

r-test: r-install
	BRALVIN_CLI=$(abspath $(BUILD)/tamrel) Rscript tools/run_r_tests.R $(RLIB)

test: cpp-test r-test

demo: build r-install
	Rscript tools/run_demo.R $(RLIB) $(DEMO_DIR)

# Demographic validation against the input rates (several minutes; not part of `make test`).
validate: r-install
	Rscript validation/run.R $(RLIB)

# Benchmark scenarios (bench/README.md): wall and CPU time, person-months and
# events per second, peak memory; figures also in bench/results.json.
# BENCH_SIZES="10000 100000 1000000" adds the large run (minutes).
BENCH_BUILD ?= build-bench
BENCH_SIZES ?= 10000 100000
.PHONY: bench
bench:
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTAMREL_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j$(JOBS) --target tamrel
	bench/run_bench.sh $(BENCH_BUILD)/tamrel "$(BENCH_SIZES)" $(BENCH_BUILD)/scenarios bench/results.json

clean:
	rm -rf $(BUILD) demo-run
	find src -name '*.o' -delete
	rm -f src/*.so
