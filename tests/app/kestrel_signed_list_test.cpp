// The program built with keys (tests/keys) takes only a signed, current, not rolled-back list,
// and starts only the package that list names; the program built without keys takes every
// list as it always did, signed or not.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "tests/app/program_fixture.h"
#include "tools/publish/list_signing.h"

namespace {

using kestrel::test::ChildProcess;
using kestrel::test::Eventually;
using kestrel::test::HttpReply;
using kestrel::test::HttpTestServer;
using kestrel::test::kReloadPath;
using kestrel::test::Sandbox;
using Ranges = std::vector<std::string>;

constexpr std::uint32_t kSerial = 20;
const char kErrorText[] = "Error while getting a list of available mirrors.";

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class KestrelSignedListTest : public kestrel::test::KestrelProgramFixture {
 protected:
  static publish::PrivateKey Key(int n) {
    auto key = publish::PrivateKey::FromPem(
        Sandbox::Read(std::string(KESTREL_TEST_KEYS) + "/list_key_" + std::to_string(n) + ".pem"));
    if (!key) throw std::runtime_error("test key missing");
    return std::move(*key);
  }

  static std::string Sign(const std::string& list, const std::string& package, int key = 1,
                          std::uint32_t serial = kSerial, std::int64_t expires = Now() + 3600) {
    std::string error;
    const auto text = publish::SignServerList(list, publish::FactsOf(package), serial, expires, Key(key), error);
    if (!text) throw std::runtime_error(error);
    return *text;
  }

  // A list whose mirrors are tried in the order given, whatever the current second: each
  // takes more entries than there are seconds in a minute, but for the last.
  static std::string MirrorsInOrder(const std::vector<const HttpTestServer*>& mirrors) {
    std::string lines;
    for (std::size_t i = 0; i < mirrors.size(); ++i) {
      const std::size_t copies = i + 1 == mirrors.size() ? 1 : 7;
      for (std::size_t copy = 0; copy < copies; ++copy) lines += "9 " + mirrors[i]->Url("/q/") + "\r\n";
    }
    return lines + "*EOF*\r\n";
  }

  void KeepSerial(std::uint32_t serial) const {
    std::filesystem::create_directories(m_sandbox.File("config/kestrel"));
    char line[64];
    std::snprintf(line, sizeof line, "\"_SETUP_LIST_SERIAL\"=dword:%08x\n", serial);
    m_sandbox.Write("config/kestrel/registry.reg",
                    "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\n\"_SETUP_USE_SMART_OPEN_URL\"=\"1\"\n" +
                        std::string(line));
  }

  // The program ended on its own with the package started.
  void ExpectStarted(ChildProcess& kestrel) {
    ASSERT_TRUE(kestrel.WaitForOutput("Download complete!")) << kestrel.Output();
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(m_marker); }));
    kestrel.CloseInput();
    EXPECT_EQ(kestrel.WaitForExit(), 0) << kestrel.Output();
    EXPECT_TRUE(m_opener.Runs().empty());
  }

  // Text 9 and the reload page, the reason on the status line, and nothing probed or written.
  void ExpectRefused(ChildProcess& kestrel, const std::string& reason, const HttpTestServer& mirror,
                     std::size_t runsBefore = 0) {
    ASSERT_TRUE(kestrel.WaitForOutput(kErrorText)) << kestrel.Output();
    EXPECT_NE(kestrel.Output().find(reason), std::string::npos) << kestrel.Output();
    const auto runs = m_opener.WaitForRuns(runsBefore + 1);
    ASSERT_EQ(runs.size(), runsBefore + 1);
    EXPECT_EQ(runs.back(), std::vector<std::string>{m_server.Url(kReloadPath)});
    EXPECT_TRUE(mirror.Requests().empty());
    kestrel.Signal(SIGINT);
    EXPECT_TRUE(kestrel.WaitForExit(std::chrono::seconds(10)));
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_FALSE(std::filesystem::exists(m_marker));
  }

  // The package's first 600,000 bytes, then the connection closes: a body cut at 60 %.
  [[nodiscard]] HttpReply CutAt60() const {
    HttpReply cut = HttpReply::Ok(m_package);
    cut.closeAfter = kCut;
    return cut;
  }
  static HttpReply ServingRanges(const std::string& body) {
    HttpReply reply = HttpReply::Ok(body);
    reply.servesRanges = true;
    return reply;
  }
  // The Range header of each request the server had, in order ("" for none).
  static std::vector<std::string> RangesAskedOf(const HttpTestServer& server) {
    std::vector<std::string> ranges;
    for (const auto& request : server.Requests()) ranges.push_back(request.Header("Range").value_or(""));
    return ranges;
  }
  [[nodiscard]] std::string Log() const { return Sandbox::Read(m_sandbox.File("run.log")); }
  std::unique_ptr<ChildProcess> StartLogged(const char* program) {
    return Start(program, {"--log", m_sandbox.File("run.log")});
  }

  static constexpr std::size_t kCut = 600'000;
  std::string m_package = Package(1'000'000);
};

TEST_F(KestrelSignedListTest, ASignedListAndItsPackageStartAndTheSerialIsKept) {
  ServeList(Sign(MirrorLine() + "*EOF*\r\n", m_package));
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(m_package));
  KeepSerial(kSerial - 1);
  auto kestrel = Start(KESTREL_KEYED_BINARY);
  ExpectStarted(*kestrel);
  const std::string settings = Sandbox::Read(m_sandbox.File("config/kestrel/registry.reg"));
  EXPECT_NE(settings.find("\"_SETUP_LIST_SERIAL\"=dword:00000014"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\"_SETUP_USE_SMART_OPEN_URL\"=\"1\""), std::string::npos) << settings;
}

TEST_F(KestrelSignedListTest, AListSignedWithTheSecondKeyStartsToo) {
  ServeList(Sign(MirrorLine() + "*EOF*\r\n", m_package, 2, kSerial));
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(m_package));
  auto kestrel = Start(KESTREL_KEYED_BINARY);
  ExpectStarted(*kestrel);
}

TEST_F(KestrelSignedListTest, ARefusedListIsAFailedList) {
  const std::string list = MirrorLine() + "*EOF*\r\n";
  std::string tamperedMirror = Sign(list, m_package);
  tamperedMirror.replace(tamperedMirror.find("1 http"), 1, "2");
  struct Case {
    const char* name;
    std::string list;
    std::uint32_t keptSerial;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"unsigned", list, 0, "Server list refused: it is not signed"},
      {"a mirror line changed", tamperedMirror, 0, "Server list refused: its signature does not match"},
      {"a key not built in", Sign(list, m_package, 3), 0, "Server list refused: its signature does not match"},
      {"expired", Sign(list, m_package, 1, kSerial, Now() - 60), 0, "Server list refused: it expired at "},
      {"rolled back", Sign(list, m_package), kSerial + 1, "Server list refused: it is older than one used before"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(m_sandbox.File("config/kestrel"));
    if (c.keptSerial != 0) KeepSerial(c.keptSerial);
    ServeList(c.list);
    m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(m_package));
    auto kestrel = Start(KESTREL_KEYED_BINARY);
    ExpectRefused(*kestrel, c.reason, m_mirror, i);
  }
}

TEST_F(KestrelSignedListTest, MirrorsWithAnotherPackageAreLeftAndTheNextOneServes) {
  HttpTestServer wrongSize;
  HttpTestServer tampered;
  ServeList(Sign(MirrorsInOrder({&wrongSize, &tampered, &m_mirror}), m_package));
  wrongSize.Serve("/q/Setup_FREE.exe", HttpReply::Ok(Package(1'000'001)));
  tampered.Serve("/q/Setup_FREE.exe", HttpReply::Ok(Package(1'000'000, 'y')));
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(m_package));
  auto kestrel = Start(KESTREL_KEYED_BINARY);
  ExpectStarted(*kestrel);
  const std::string& output = kestrel->Output();
  EXPECT_NE(output.find("Skipped " + wrongSize.Url("/q/Setup_FREE.exe") +
                        ": its package is 1000001 bytes, the signed list says 1000000"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Skipped " + tampered.Url("/q/Setup_FREE.exe") +
                        ": its package is not the one the signed list names"),
            std::string::npos)
      << output;
}

TEST_F(KestrelSignedListTest, APackageThatIsNotTheSignedOneIsNeitherWrittenNorStarted) {
  ServeList(Sign(MirrorLine() + "*EOF*\r\n", m_package));
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(Package(1'000'000, 'y')));
  auto kestrel = Start(KESTREL_KEYED_BINARY);
  ASSERT_TRUE(kestrel->WaitForOutput(kErrorText)) << kestrel->Output();
  EXPECT_EQ(m_opener.WaitForRuns(1).size(), 1U);
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(m_marker));
  kestrel->Signal(SIGINT);
  EXPECT_TRUE(kestrel->WaitForExit(std::chrono::seconds(10)));
}

TEST_F(KestrelSignedListTest, TheProgramWithoutKeysTakesListsWithAndWithoutTheBlockAsBefore) {
  const std::string list = MirrorLine() + "*EOF*\r\n";
  for (const std::string& served : {list, Sign(list, Package(1'000'000, 'y'))}) {
    std::filesystem::remove(m_marker);
    ServeList(served);
    m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(m_package));
    auto kestrel = Start(KESTREL_BINARY);
    ExpectStarted(*kestrel);
  }
}

// Unattended: a refused list is no usable list (status 3), and the log says whether the list
// that was used was signed, and why one was refused.
TEST_F(KestrelSignedListTest, UnattendedRunsLogWhetherTheListWasSigned) {
  const std::string list = MirrorLine() + "*EOF*\r\n";
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(m_package));
  const struct {
    std::string served;
    int status;
    const char* logged;
  } cases[] = {
      {Sign(list, m_package), 0, "1 mirror entries, signed"},
      {list, 3, "Server list refused: it is not signed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    ServeList(c.served);
    const std::string log = m_sandbox.File("run.log");
    auto kestrel = Start(KESTREL_KEYED_BINARY, {"--silent", "--log", log});
    EXPECT_EQ(kestrel->WaitForExit(), c.status) << kestrel->Output();
    EXPECT_NE(Sandbox::Read(log).find(c.logged), std::string::npos) << Sandbox::Read(log);
    EXPECT_TRUE(m_opener.Runs().empty());
  }
}

// A body cut at 60 % is continued on the next mirror: joined when that mirror sends exactly
// the rest, read from the start when it ignores the range; a rest that makes the signed hash
// fail throws the whole body away, and the next mirror serves it from byte 0.
TEST_F(KestrelSignedListTest, ABodyCutAt60PercentIsContinuedOnTheNextMirror) {
  std::string corruptRest = m_package.substr(0, kCut) + Package(1'000'000, 'y').substr(kCut);
  struct Case {
    const char* name;
    HttpReply second;
    const char* logged;
    Ranges thirdRanges;  // the third mirror's requests: none when the second served
  };
  const std::vector<Case> cases = {
      {"the second serves the range", ServingRanges(m_package),
       "received 400000 bytes continuing from byte 600000 in ", {}},
      {"the second ignores it: read from the start", HttpReply::Ok(m_package),
       "the mirror sent the whole body, not the rest: read from its start", {}},
      {"the second's rest is corrupt: the third serves from byte 0", ServingRanges(corruptRest),
       "its package is not the one the signed list names", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_marker);
    HttpTestServer first;
    HttpTestServer second;
    HttpTestServer third;
    ServeList(Sign(MirrorsInOrder({&first, &second, &third}), m_package));
    first.Serve("/q/Setup_FREE.exe", CutAt60());
    second.Serve("/q/Setup_FREE.exe", c.second);
    third.Serve("/q/Setup_FREE.exe", ServingRanges(m_package));
    auto kestrel = StartLogged(KESTREL_KEYED_BINARY);
    ExpectStarted(*kestrel);
    EXPECT_EQ(RangesAskedOf(first), (Ranges{"", ""}));  // the probe, the download
    // The probe asks for everything; the download for the rest only.
    EXPECT_EQ(RangesAskedOf(second), (Ranges{"", "bytes=600000-"}));
    EXPECT_EQ(RangesAskedOf(third), c.thirdRanges);
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    EXPECT_NE(Log().find("download from byte 600000: HTTP "), std::string::npos) << Log();
  }
}

// Without a signed list nothing tells that two mirrors' bytes belong to one file: every
// mirror is read from its start, as always.
TEST_F(KestrelSignedListTest, WithoutASignedListNoRangeIsEverAskedFor) {
  HttpTestServer first;
  ServeList(MirrorsInOrder({&first, &m_mirror}));
  first.Serve("/q/Setup_FREE.exe", CutAt60());
  m_mirror.Serve("/q/Setup_FREE.exe", ServingRanges(m_package));
  auto kestrel = StartLogged(KESTREL_BINARY);
  ExpectStarted(*kestrel);
  EXPECT_EQ(RangesAskedOf(first), (Ranges{"", ""}));
  EXPECT_EQ(RangesAskedOf(m_mirror), (Ranges{"", ""}));
  EXPECT_NE(Log().find("received 1000000 bytes in "), std::string::npos) << Log();
}

// A mirror that stalls mid-body and then drops the connection: the next mirror continues.
TEST_F(KestrelSignedListTest, AStallMidBodyIsFollowedByTheRestFromTheNextMirror) {
  auto stalling = std::make_unique<HttpTestServer>();
  ServeList(Sign(MirrorsInOrder({stalling.get(), &m_mirror}), m_package));
  HttpReply stalls = HttpReply::Ok(m_package);
  stalls.holdAfter = kCut;
  stalling->Serve("/q/Setup_FREE.exe", stalls);
  m_mirror.Serve("/q/Setup_FREE.exe", ServingRanges(m_package));
  auto kestrel = StartLogged(KESTREL_KEYED_BINARY);
  // The download's stall, not the probe's: the program has read up to the last whole
  // 2048-byte block before it (the rest is on its way), and the mirror holds.
  ASSERT_TRUE(kestrel->WaitForOutput("Read 598016 bytes")) << kestrel->Output();
  ASSERT_TRUE(Eventually([&] { return stalling->Holding(); }));
  EXPECT_TRUE(m_mirror.Requests().empty());  // the program waits on the stalled mirror
  stalling.reset();
  ExpectStarted(*kestrel);
  EXPECT_EQ(RangesAskedOf(m_mirror), (Ranges{"", "bytes=600000-"}));
}

// Every mirror tried once and the last broke off: one more round through those that broke
// off, after a pause on the status line; the mirror that failed its probe is not asked again,
// and a mirror that keeps breaking off gets no third try.
TEST_F(KestrelSignedListTest, OneMoreRoundGoesThroughTheMirrorsThatBrokeOffAndNoMore) {
  struct Case {
    const char* name;
    std::size_t closeAfter;  // of every answer
    bool started;
    Ranges ranges;
  };
  const Case cases[] = {
      {"the second round finishes the package", kCut, true, {"", "", "", "bytes=600000-"}},
      {"it breaks off again: the fallback", 100'000, false, {"", "", "", "bytes=100000-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_marker);
    HttpTestServer noPackage;  // every path answers 404: its probe fails
    HttpTestServer breaksOff;
    ServeList(Sign(MirrorsInOrder({&noPackage, &breaksOff}), m_package));
    HttpReply reply = ServingRanges(m_package);
    reply.closeAfter = c.closeAfter;
    breaksOff.Serve("/q/Setup_FREE.exe", reply);
    auto kestrel = StartLogged(KESTREL_KEYED_BINARY);
    ASSERT_TRUE(kestrel->WaitForOutput("Download broken off; trying again in 3 s...")) << kestrel->Output();
    if (c.started) {
      ExpectStarted(*kestrel);
    } else {
      ASSERT_TRUE(kestrel->WaitForOutput(kErrorText)) << kestrel->Output();
      EXPECT_EQ(m_opener.WaitForRuns(1).size(), 1U);
      kestrel->Signal(SIGINT);
      EXPECT_TRUE(kestrel->WaitForExit(std::chrono::seconds(10)));
      EXPECT_FALSE(std::filesystem::exists(m_marker));
    }
    EXPECT_EQ(noPackage.Requests().size(), 1U);
    EXPECT_EQ(RangesAskedOf(breaksOff), c.ranges);
  }
}

// Cancel during the pause before the second round ends the run at once, without asking again.
TEST_F(KestrelSignedListTest, CancelDuringThePauseBeforeTheSecondRoundEndsAtOnce) {
  ServeList(Sign(MirrorLine() + "*EOF*\r\n", m_package));
  HttpReply reply = ServingRanges(m_package);
  reply.closeAfter = kCut;
  m_mirror.Serve("/q/Setup_FREE.exe", reply);
  auto kestrel = Start(KESTREL_KEYED_BINARY, {"--silent", "--log", m_sandbox.File("run.log")});
  ASSERT_TRUE(Eventually([&] { return Log().find("one more round") != std::string::npos; }));
  const auto signalled = std::chrono::steady_clock::now();
  kestrel->Signal(SIGTERM);
  EXPECT_EQ(kestrel->WaitForExit(std::chrono::seconds(10)), 4);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(1500));
  EXPECT_EQ(m_mirror.Requests().size(), 2U);
}

}  // namespace
