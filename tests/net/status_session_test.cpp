/*
 * Drives CStatusSession's status callback and its text setters, and checks the line it keeps in
 * m_strStatus. It also checks the status control of a dialog opened on a headless host, which
 * records each text and redraw. The fixture opens the dialog and binds the session to the status
 * control's window, and the tests read that control's state back.
 */
#include "net/status_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/window/headless/window_headless.h"
#include "tests/support/status_dialog.h"

namespace {

using kestrel::test::kStatusId;
namespace status = platform::http::status;

// It lives at namespace scope, so it is built before any test runs and lasts the whole program.
const platform::http::GlobalInit g_client;

class StatusSessionTest : public ::testing::Test {
 protected:
  StatusSessionTest() { m_host.Open(kestrel::test::StatusDialog(), m_dialog); }

  void Notify(std::uint32_t code, const void* info = nullptr, std::uint32_t length = 0) {
    // The context argument is always 1; info and length pass through unchanged.
    m_session.OnStatusCallback(1, code, info, length);
  }
  void NotifyText(std::uint32_t code, const std::string& text) {
    // The length counts the terminating NUL, as size + 1.
    Notify(code, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
  }
  [[nodiscard]] const platform::HeadlessHost::ControlState& Status() const { return m_host.Control(kStatusId); }

  platform::HeadlessHost m_host;
  platform::DialogHandler m_dialog;
  // Declared last, the session is destroyed first, before the host its window refers to.
  CStatusSession m_session{"KestrelTest", platform::Window(&m_host, kStatusId)};
};

TEST_F(StatusSessionTest, EachNotificationShowsItsText) {
  struct Case {
    std::uint32_t code;
    std::string info;
    std::string expected;
  };
  // The 100%s%n row shows the host name is copied in as text, not used as a format. Code 20 shows
  // its label without the address. Unknown codes print signed, so 0xFFFFFFFF shows as -1.
  const Case cases[] = {
      {10, "quillon.example", "Resolving name for quillon.example"},
      {11, "192.0.2.7", "Resolved name for 192.0.2.7"},
      {10, "100%s%n.example", "Resolving name for 100%s%n.example"},
      {20, "127.0.0.1", "Connecting to socket address "},
      {21, "127.0.0.1", "Connected to socket address"},
      {30, "", "Sending request..."},
      {31, "", "Request sent"},
      {50, "", "Closing the connection to the server"},
      {51, "", "Connection to the server closed"},
      {60, "", ""},
      {110, "/moved", "Unknown status: 110"},
      {5, "", "Unknown status: 5"},
      {42, "", "Unknown status: 42"},
      {200, "", "Unknown status: 200"},
      {0xFFFFFFFF, "", "Unknown status: -1"},
  };
  for (const Case& c : cases) {
    // Resetting to "before" proves each row writes its own text. Code 60, for example, must empty
    // the line rather than leave it.
    m_session.SetStatusText("before");
    NotifyText(c.code, c.info);
    EXPECT_EQ(m_session.m_strStatus, c.expected) << c.code;
    EXPECT_EQ(Status().text, c.expected) << c.code;
  }
}

TEST_F(StatusSessionTest, RequestCompleteShowsItsTwoFieldsOnlyForEightBytesOfData) {
  struct Case {
    std::vector<std::uint32_t> data;
    std::string expected;
  };
  // Only exactly 8 bytes of data show both 32-bit fields, as 8-digit uppercase hex. 0 or 12 bytes
  // give the bare text.
  const Case cases[] = {
      {{1, 0}, "Request complete, dwResult = 00000001, dwError = 00000000"},
      {{0, 0x1c}, "Request complete, dwResult = 00000000, dwError = 0000001C"},
      {{0xDEADBEEF, 0xFFFFFFFF}, "Request complete, dwResult = DEADBEEF, dwError = FFFFFFFF"},
      {{}, "Request complete"},
      {{1, 0, 0}, "Request complete"},
  };
  for (const Case& c : cases) {
    // Each uint32_t counts 4 bytes, so two fields give a length of 8.
    Notify(status::kRequestComplete, c.data.data(), static_cast<std::uint32_t>(c.data.size() * 4));
    EXPECT_EQ(m_session.m_strStatus, c.expected);
  }
}

// These three codes must change neither the line nor the control: no new text and no redraw.
TEST_F(StatusSessionTest, ReceivingAndHandleClosingLeaveLineAndWindowAlone) {
  m_session.SetStatusText("Read %d bytes", 2048);
  const auto textsBefore = Status().textHistory.size();
  const int redrawsBefore = Status().redraws;
  for (const std::uint32_t code : {status::kReceivingResponse, status::kResponseReceived, status::kHandleClosing}) {
    Notify(code);
    EXPECT_EQ(m_session.m_strStatus, "Read 2048 bytes") << code;
  }
  EXPECT_EQ(Status().textHistory.size(), textsBefore);
  EXPECT_EQ(Status().redraws, redrawsBefore);
}

TEST_F(StatusSessionTest, EveryTextIsDrawnAtOnceInTheWindow) {
  const int redrawsBefore = Status().redraws;
  m_session.SetStatusText("Read %d bytes (%.1f Kb/s)", 1048576, 256.0);
  NotifyText(status::kResolvingName, "host");
  EXPECT_EQ(Status().textHistory.back(), "Resolving name for host");
  // end()[-2] is the text before the last. The formatted text and then the notification each add
  // one text and one redraw, so redraws rises by two.
  EXPECT_EQ(Status().textHistory.end()[-2], "Read 1048576 bytes (256.0 Kb/s)");
  EXPECT_EQ(Status().redraws, redrawsBefore + 2);
}

TEST_F(StatusSessionTest, WithoutAWindowTheLineIsStillKept) {
  // A default Window means no control. The line is still updated, and SetStatusLine keeps "50%
  // done" literal, where SetStatusText would format it.
  CStatusSession session("KestrelTest", {});
  session.OnStatusCallback(1, status::kSendingRequest, nullptr, 0);
  EXPECT_EQ(session.m_strStatus, "Sending request...");
  session.SetStatusLine("50% done");
  EXPECT_EQ(session.m_strStatus, "50% done");
}

TEST_F(StatusSessionTest, TextsAreCutAt511Characters) {
  const std::string longText(600, 'x');
  m_session.SetStatusText("%s", longText.c_str());
  EXPECT_EQ(m_session.m_strStatus, longText.substr(0, 511));
  m_session.SetStatusLine(longText);
  EXPECT_EQ(m_session.m_strStatus, longText.substr(0, 511));
  NotifyText(status::kResolvingName, longText);
  // The cut applies after the label is joined, so the prefix counts toward the 511 characters.
  EXPECT_EQ(m_session.m_strStatus, ("Resolving name for " + longText).substr(0, 511));
  EXPECT_EQ(Status().text, m_session.m_strStatus);
}

TEST_F(StatusSessionTest, NameWithoutTerminatorIsReadOnlyWithinItsLength) {
  const char name[4] = {'h', 'o', 's', 't'};
  // The name has no NUL, so only its 4 bytes are read. A null pointer with length 0 gives an empty
  // name.
  Notify(status::kNameResolved, name, sizeof name);
  EXPECT_EQ(m_session.m_strStatus, "Resolved name for host");
  Notify(status::kNameResolved, nullptr, 0);
  EXPECT_EQ(m_session.m_strStatus, "Resolved name for ");
}

}  // namespace
