#include <winsock2.h>

#include "platform/http.h"

namespace platform::http {

// Windows sockets 2.2: what the internet client and every socket of the process need.
GlobalInit::GlobalInit() {
  WSADATA data{};
  m_ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

GlobalInit::~GlobalInit() {
  if (m_ok) ::WSACleanup();
}

}  // namespace platform::http
