// Cancel reaching waits that do not poll g_bAbort: a blocking network wait registers a hook,
// and raising the abort runs it, from the cancelling thread.
#pragma once

#include <functional>

// Sets g_bAbort to 1 and runs every hook registered now. What Cancel does.
void RaiseAbort();

// Registered for its lifetime. The hook runs on the thread that raises the abort, or at once
// on this one when the abort was raised already; it must be quick and safe from any thread.
// Once the destructor has returned, the hook no longer runs.
class CAbortHook {
 public:
  explicit CAbortHook(std::function<void()> onAbort);
  ~CAbortHook();
  CAbortHook(const CAbortHook&) = delete;
  CAbortHook& operator=(const CAbortHook&) = delete;

 private:
  std::function<void()> m_onAbort;
};
