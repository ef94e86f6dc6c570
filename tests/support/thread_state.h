// What another thread of this process is doing, as the kernel sees it: for tests that must act
// while a thread sits in a blocking wait, which no event of the code under test announces.
#pragma once

#include <sys/types.h>

namespace kestrel::test {

// The calling thread's id, for Asleep.
[[nodiscard]] pid_t CurrentThreadId();

// True while the thread `thread` of this process sleeps in an interruptible wait (a poll, a
// read from a socket, a lock), not while it runs or is ready to.
[[nodiscard]] bool Asleep(pid_t thread);

}  // namespace kestrel::test
