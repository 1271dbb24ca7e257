# repair benchmarks
