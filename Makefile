.PHONY: run test bench build clean fuzz
# Seconds each fuzz program runs (make fuzz FUZZ_SECONDS=600).
FUZZ_SECONDS ?= 60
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
