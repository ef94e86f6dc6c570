// Internal to the WinINet back end: the calls of a session that wait for the server run on a
// thread of the session's own, while the caller waits for their end, for Cancel, or for a
// notification to deliver. So Cancel ends the caller's wait at once even where closing a handle
// does not interrupt a call under way (Wine), and notifications still reach the sink on the
// caller's thread, in their order. An abandoned call finishes unobserved: it must own
// everything it touches.
#pragma once

#include <functional>
#include <memory>

namespace platform::http {

class CallThread {
 public:
  CallThread();
  // The thread ends once it is idle; an abandoned call still under way finishes first.
  ~CallThread();
  CallThread(const CallThread&) = delete;
  CallThread& operator=(const CallThread&) = delete;

  // Runs `call` on the session's thread and waits for it, running on this thread whatever the
  // call posts meanwhile. False, at once, when Cancel has been or is called before it ends.
  [[nodiscard]] bool Run(std::function<void()> call);
  // From the running call: `deliver` runs on the thread waiting in Run (dropped once cancelled).
  void Post(std::function<void()> deliver);
  [[nodiscard]] bool OnCallThread() const;
  // Any thread.
  void Cancel();

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace platform::http
