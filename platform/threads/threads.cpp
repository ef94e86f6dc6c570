#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/threads.h"

namespace platform {

void Event::Set() {
  {
    std::lock_guard lock(m_mutex);
    m_set = true;
  }
  m_changed.notify_all();
}

bool Event::IsSet() const {
  std::lock_guard lock(m_mutex);
  return m_set;
}

bool Event::WaitFor(std::uint32_t milliseconds) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_set; });
}

bool ThreadHandle::Wait(std::uint32_t milliseconds) const {
  return m_ended && TheClock().Wait(*m_ended, milliseconds);
}

namespace {

// Runs the procedure on a thread of its own and joins it, so that when the handle says the
// thread has ended, the thread-local state the libraries keep for it (per-thread error queues
// and the like) is released too: a process that ends right after the wait leaves nothing behind.
// Without a second thread the procedure runs here.
void RunToItsEnd(ThreadProcedure procedure, void* parameter) {
  try {
    std::thread(procedure, parameter).join();
  } catch (const std::system_error&) {
    procedure(parameter);
  }
}

}  // namespace

struct SuspendedThread::State {
  ThreadProcedure procedure;
  void* parameter;
  std::mutex mutex;
  std::condition_variable decided;
  enum class Start { Pending, Run, Drop } start = Start::Pending;
  std::shared_ptr<Event> ended = std::make_shared<Event>();
};

std::unique_ptr<SuspendedThread> SuspendedThread::Create(ThreadProcedure procedure, void* parameter) {
  auto state = std::make_shared<State>();
  state->procedure = procedure;
  state->parameter = parameter;
  try {
    std::thread([state] {
      std::unique_lock lock(state->mutex);
      state->decided.wait(lock, [&] { return state->start != State::Start::Pending; });
      const bool run = state->start == State::Start::Run;
      lock.unlock();
      if (run) RunToItsEnd(state->procedure, state->parameter);
      state->ended->Set();
    }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return std::unique_ptr<SuspendedThread>(new SuspendedThread(std::move(state)));
}

SuspendedThread::~SuspendedThread() {
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->start != State::Start::Pending) return;
    m_state->start = State::Start::Drop;
  }
  m_state->decided.notify_one();
}

ThreadHandle SuspendedThread::DuplicateHandle() const { return ThreadHandle(m_state->ended); }

void SuspendedThread::Resume() {
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->start != State::Start::Pending) return;
    m_state->start = State::Start::Run;
  }
  m_state->decided.notify_one();
}

}  // namespace platform
