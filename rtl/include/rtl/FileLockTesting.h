// A hook into the lock files, for tests that go on once a run waits for
// another's lock.
#pragma once

#include <string>

namespace rtl {

// Called with the lock file's name each time a taker finds it held and
// starts to wait; nullptr for none.
void SetLockWaitHook(void (*hook)(const std::string& lockName));

}  // namespace rtl
