// The connection-status texts. They are English only and never localized.
#include <cstdio>
#include <cstring>

#include "common/diagnostics_log.h"
#include "net/status_session.h"

namespace {

// The text a notification carries; nothing when it carries none.
std::string_view InformationText(const void* lpvStatusInformation, std::uint32_t dwStatusInformationLength) {
  if (!lpvStatusInformation) return {};
  const auto* pszText = static_cast<const char*>(lpvStatusInformation);
  return {pszText, strnlen(pszText, dwStatusInformationLength)};
}

}  // namespace

void CStatusSession::OnStatusCallback(std::uintptr_t /*dwContext*/, std::uint32_t dwInternetStatus,
                                      const void* lpvStatusInformation, std::uint32_t dwStatusInformationLength) {
  namespace status = platform::http::status;
  std::string strText;
  switch (dwInternetStatus) {
    case status::kResolvingName:
      strText = "Resolving name for ";
      strText += InformationText(lpvStatusInformation, dwStatusInformationLength);
      break;
    case status::kNameResolved:
      strText = "Resolved name for ";
      strText += InformationText(lpvStatusInformation, dwStatusInformationLength);
      break;
    case status::kConnectingToServer:
      strText = "Connecting to socket address ";
      break;
    case status::kConnectedToServer:
      strText = "Connected to socket address";
      break;
    case status::kSendingRequest:
      strText = "Sending request...";
      break;
    case status::kRequestSent:
      strText = "Request sent";
      break;
    // Some clients report these for every read: never in the log, which has no per-block lines.
    case status::kReceivingResponse:
    case status::kResponseReceived:
    case status::kHandleClosing:
      return;
    case status::kClosingConnection:
      strText = "Closing the connection to the server";
      break;
    case status::kConnectionClosed:
      strText = "Connection to the server closed";
      break;
    case status::kHandleCreated:
      break;
    case status::kRequestComplete:
      if (lpvStatusInformation && dwStatusInformationLength == sizeof(platform::http::AsyncResult)) {
        platform::http::AsyncResult result;
        std::memcpy(&result, lpvStatusInformation, sizeof result);
        char szText[64];
        std::snprintf(szText, sizeof szText, "Request complete, dwResult = %8.8X, dwError = %8.8X", result.dwResult,
                      result.dwError);
        strText = szText;
      } else {
        strText = "Request complete";
      }
      break;
    default: {
      char szText[32];
      std::snprintf(szText, sizeof szText, "Unknown status: %d", static_cast<int>(dwInternetStatus));
      strText = szText;
      break;
    }
  }
  // Composed from outside text (a host name may hold "%"): shown as it is, never formatted again.
  SetStatusLine(strText);
  if (!strText.empty()) g_runLog.Write(strText);
}
