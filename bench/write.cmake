# write benchmarks
