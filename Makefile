.PHONY: run test bench build clean fuzz
# Seconds each fuzz program runs (make fuzz FUZZ_SECONDS=600); build jobs and
# fuzzing processes per program (make fuzz FUZZ_JOBS=4 FUZZ_WORKERS=4, default
# every core).
FUZZ_SECONDS ?= 60
export FUZZ_JOBS FUZZ_WORKERS
run:
	sh scripts/run.sh
test:
	sh scripts/test.sh
bench:
	sh scripts/bench.sh
build:
	sh scripts/build.sh
fuzz:
	sh scripts/fuzz.sh $(FUZZ_SECONDS)
clean:
	rm -rf build
