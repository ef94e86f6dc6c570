#include "common/abort_hooks.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "common/shared_state.h"

namespace {

struct HookTable {
  std::mutex mutex;
  std::vector<const std::function<void()>*> hooks;
};

// Never destroyed: a worker that outlives the dialog may still unregister at exit.
HookTable& Hooks() {
  static auto* table = new HookTable;
  return *table;
}

}  // namespace

void RaiseAbort() {
  g_bAbort = 1;
  HookTable& table = Hooks();
  const std::lock_guard lock(table.mutex);
  for (const auto* hook : table.hooks) (*hook)();
}

CAbortHook::CAbortHook(std::function<void()> onAbort) : m_onAbort(std::move(onAbort)) {
  HookTable& table = Hooks();
  const std::lock_guard lock(table.mutex);
  table.hooks.push_back(&m_onAbort);
  // Raised before the hook was in the table: RaiseAbort may have passed it by.
  if (g_bAbort != 0) m_onAbort();
}

CAbortHook::~CAbortHook() {
  HookTable& table = Hooks();
  const std::lock_guard lock(table.mutex);
  std::erase(table.hooks, &m_onAbort);
}
