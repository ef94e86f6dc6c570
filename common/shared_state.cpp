/*
 * Defines the run-wide abort flag, the byte counters, and a string copied in and out under its
 * mutex.
 */
#include "common/shared_state.h"

std::atomic<int> g_bAbort{0};
double g_dBytesReceived = 0;
double g_dBytesExpected = 0;

CLockedString& CLockedString::operator=(std::string value) {
  std::lock_guard lock(m_mutex);
  m_value = std::move(value);
  return *this;
}

std::string CLockedString::Get() const {
  std::lock_guard lock(m_mutex);
  return m_value;
}
