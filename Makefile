.PHONY: run test bench build clean
run:
	sh scripts/run.sh
test:
	sh scripts/test.sh
bench:
	sh scripts/bench.sh
build:
	sh scripts/build.sh
clean:
	rm -rf build
