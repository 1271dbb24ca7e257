# Peak memory on 1 GiB entries beside unzip: run scripts/bench-memory.sh.
