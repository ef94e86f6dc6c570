/*
 * Runs each call on one worker thread while the calling thread waits, running posted deliveries
 * meanwhile and returning early on cancellation. Both sides share one State through shared_ptr,
 * guarded by one mutex and woken by one condition variable. The worker starts lazily on the first
 * Run and is detached; the destructor only sets stopping, so the worker exits once idle and
 * releases State last.
 */
#include "platform/http/http_wininet_calls.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace platform::http {

struct CallThread::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  std::thread::id id;
  std::optional<std::function<void()>> call;  // waiting to be run
  bool callDone = false;
  std::deque<std::function<void()>> posted;
  bool cancelled = false;
  bool stopping = false;

  void Loop() {
    for (;;) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return call.has_value() || stopping; });
        // A pending call still runs when stopping is set; only an idle worker exits.
        if (!call) return;
        next = std::move(*call);
        call.reset();
      }
      next();
      // Destroyed before the lock is taken: the call's last references may end the session.
      next = nullptr;
      const std::lock_guard lock(mutex);
      callDone = true;
      changed.notify_all();
    }
  }
};

CallThread::CallThread() : m_state(std::make_shared<State>()) {}

CallThread::~CallThread() {
  const std::lock_guard lock(m_state->mutex);
  m_state->stopping = true;
  m_state->changed.notify_all();
}

bool CallThread::Run(std::function<void()> call) {
  State& state = *m_state;
  std::unique_lock lock(state.mutex);
  if (state.cancelled) return false;
  if (!state.started) {
    try {
      // The thread holds its own shared_ptr copy, so State outlives the CallThread while an
      // abandoned call finishes.
      std::thread thread([shared = m_state] { shared->Loop(); });
      state.id = thread.get_id();
      thread.detach();
    } catch (const std::system_error&) {
      // No thread to spare: the call runs here, and only a handle's closing can end it early.
      lock.unlock();
      call();
      return true;
    }
    state.started = true;
  }
  state.call = std::move(call);
  state.callDone = false;
  state.changed.notify_all();
  for (;;) {
    state.changed.wait(lock, [&] { return !state.posted.empty() || state.callDone || state.cancelled; });
    // The lock is dropped around each delivery so the call can keep posting meanwhile; every
    // delivery posted before the call ended is run before Run returns true.
    while (!state.posted.empty() && !state.cancelled) {
      std::function<void()> deliver = std::move(state.posted.front());
      state.posted.pop_front();
      lock.unlock();
      deliver();
      lock.lock();
    }
    if (state.cancelled) {
      state.posted.clear();
      return false;
    }
    if (state.callDone) return true;
  }
}

void CallThread::Post(std::function<void()> deliver) {
  const std::lock_guard lock(m_state->mutex);
  if (m_state->cancelled) return;
  m_state->posted.push_back(std::move(deliver));
  m_state->changed.notify_all();
}

bool CallThread::OnCallThread() const {
  const std::lock_guard lock(m_state->mutex);
  return m_state->started && std::this_thread::get_id() == m_state->id;
}

void CallThread::Cancel() {
  const std::lock_guard lock(m_state->mutex);
  m_state->cancelled = true;
  m_state->changed.notify_all();
}

}  // namespace platform::http
