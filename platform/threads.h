// Worker threads as the dialog uses them: created suspended, resumed once, deleting
// themselves when their procedure returns, with waitable handles that outlive the thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

// Manual-reset event.
class Event {
 public:
  void Set();
  [[nodiscard]] bool IsSet() const;
  // Real-time wait; true when the event is set. Use TheClock().Wait() where a test clock applies.
  bool WaitFor(std::uint32_t milliseconds);

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_set = false;
};

// A waitable handle to a thread; copies share the thread's end state.
class ThreadHandle {
 public:
  ThreadHandle() = default;
  explicit ThreadHandle(std::shared_ptr<Event> ended) : m_ended(std::move(ended)) {}
  explicit operator bool() const { return m_ended != nullptr; }
  // Waits through TheClock(); true once the thread has ended.
  bool Wait(std::uint32_t milliseconds) const;

 private:
  std::shared_ptr<Event> m_ended;
};

using ThreadProcedure = unsigned (*)(void* parameter);

class SuspendedThread {
 public:
  // nullptr when no thread can be created.
  static std::unique_ptr<SuspendedThread> Create(ThreadProcedure procedure, void* parameter);
  // Destroying a thread that was never resumed ends it without running its procedure.
  ~SuspendedThread();
  SuspendedThread(const SuspendedThread&) = delete;
  SuspendedThread& operator=(const SuspendedThread&) = delete;

  [[nodiscard]] ThreadHandle DuplicateHandle() const;
  // Runs the procedure. The thread then owns itself: this object may be destroyed at once.
  void Resume();

  struct State;

 private:
  explicit SuspendedThread(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  std::shared_ptr<State> m_state;
};

}  // namespace platform
