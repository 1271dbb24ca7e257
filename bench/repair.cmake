# The repair against the routes a user could take instead: run
# scripts/bench-repair.sh. repair_floor measures what any repair of this
# design cannot go below: inflating and deflating (level 9) every entry.
add_executable(bench_repair_floor repair_floor.cpp)
target_link_libraries(bench_repair_floor PRIVATE ZLIB::ZLIB)
