# read benchmarks
