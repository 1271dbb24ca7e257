// How many processors this process may run on.
#include <windows.h>

#include <bitset>
#include <thread>

#include "rtl/Os.h"

namespace rtl::os {

int ProcessorCount() {
  // The affinity mask, not the machine: a process limited to some cores
  // should not start more threads than they can run.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? static_cast<int>(machine) : 1;
}

}  // namespace rtl::os
