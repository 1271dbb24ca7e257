// How many processors this process may run on.
#include <sched.h>

#include <thread>

#include "rtl/Os.h"

namespace rtl::os {

int ProcessorCount() {
  // The affinity mask, not the machine: under taskset only those cores.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? static_cast<int>(machine) : 1;
}

}  // namespace rtl::os
