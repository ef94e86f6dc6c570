// kestrel-publish on real files and loopback mirrors, as a publisher (or a cron job) runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "setup/list_verification.h"
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/sandbox.h"

namespace {

using kestrel::test::ChildProcess;
using kestrel::test::HttpReply;
using kestrel::test::HttpTestServer;
using kestrel::test::Sandbox;

// A tool run's exit status and output.
struct ToolRun {
  int status;
  std::string output;
};

class PublishToolTest : public ::testing::Test {
 protected:
  ToolRun Tool(const std::vector<std::string>& arguments) {
    // PATH is cut down to the system folders and LANG to C, so the run does not depend on the
    // user's environment or locale.
    ChildProcess tool(KESTREL_PUBLISH, arguments, {{"PATH", "/usr/bin:/bin"}, {"LANG", "C"}});
    // Closing input means the tool sees end of file at once if it reads standard input.
    tool.CloseInput();
    const auto status = tool.WaitForExit(std::chrono::seconds(60));
    // -1 stands in for the status when WaitForExit yields none within the 60 seconds.
    return {status ? *status : -1, tool.Output()};
  }

  // A key pair made by the tool: the private key file and the public key file.
  std::pair<std::string, std::string> Keygen(const std::string& name) {
    const ToolRun run = Tool({"keygen", m_sandbox.File(name + ".pem")});
    EXPECT_EQ(run.status, 0) << run.output;
    // The private key is the file keygen was given; the public key file holds the first 131
    // characters of keygen's output.
    return {m_sandbox.File(name + ".pem"), m_sandbox.Write(name + ".pub", run.output.substr(0, 131))};
  }

  // One million bytes; a different fill gives a package of the same size with different content.
  std::string Package(char fill = 'p') const { return std::string(1'000'000, fill); }

  Sandbox m_sandbox;
};

TEST_F(PublishToolTest, KeygenSignAndVerifyAsTheLoaderWould) {
  const auto [key, keys] = Keygen("key");
  struct stat status {};
  ASSERT_EQ(::stat(key.c_str(), &status), 0);
  // keygen leaves the private key readable and writable by its owner only.
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  EXPECT_EQ(Tool({"keygen", key}).status, 2) << "an existing key is never overwritten";

  const std::string package = m_sandbox.Write("Setup_FREE.exe", Package());
  const std::string list = m_sandbox.Write("list.txt", "1 http://a.example/q/\r\n*EOF*\r\n");
  const std::string signedList = m_sandbox.File("signed.txt");
  ToolRun run = Tool({"sign", "--key", key, "--package", package, "--expires", "30d", "--output", signedList, list});
  ASSERT_EQ(run.status, 0) << run.output;
  // The first signing of a list gives serial 1 and records the package's size of 1,000,000 bytes.
  const CSignedBlockParse first = ParseSignedBlock(Sandbox::Read(signedList));
  ASSERT_TRUE(first.block) << first.strProblem;
  EXPECT_EQ(first.block->nSerial, 1U);
  EXPECT_EQ(first.block->nPackageSize, 1'000'000U);

  run = Tool({"verify", "--keys", keys, "--package", package, signedList});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Server list accepted: serial 1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Package matches the signed list."), std::string::npos) << run.output;

  // Signing the signed list again: the next serial, the same mirrors.
  ASSERT_EQ(Tool({"sign", "--key", key, "--package", package, "--expires", "2099-01-01T00:00:00Z", "--output",
                  signedList, signedList})
                .status,
            0);
  const CSignedBlockParse second = ParseSignedBlock(Sandbox::Read(signedList));
  ASSERT_TRUE(second.block);
  EXPECT_EQ(second.block->nSerial, 2U);
  // Signing an already signed list keeps the original mirror lines and marker, and the
  // package-size line follows straight after them.
  EXPECT_EQ(Sandbox::Read(signedList).find("1 http://a.example/q/\r\n*EOF*\r\npackage-size"), 0U);

  // A kept serial of 3 is above the list's serial of 2, so the list counts as older and verify
  // exits 1.
  run = Tool({"verify", "--keys", keys, "--kept-serial", "3", signedList});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("older than one used before"), std::string::npos) << run.output;
  run = Tool({"verify", "--keys", keys, "--package", m_sandbox.Write("other.exe", Package('q')), signedList});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Package refused"), std::string::npos) << run.output;
  std::string tampered = Sandbox::Read(signedList);
  // Changing the first weight digit from 1 to 2 alters the signed text, so the signature no longer
  // matches.
  tampered[0] = '2';
  run = Tool({"verify", "--keys", keys, m_sandbox.Write("tampered.txt", tampered)});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Server list refused: its signature does not match"), std::string::npos) << run.output;
  // A list signed with one key is refused under another key's public half.
  run = Tool({"verify", "--keys", Keygen("other").second, signedList});
  EXPECT_EQ(run.status, 1) << "another key";
}

TEST_F(PublishToolTest, SignRefusesWhatTheLoaderWouldNeverTake) {
  const auto [key, keys] = Keygen("key");
  const std::string package = m_sandbox.Write("Setup_FREE.exe", Package());
  const std::string list = m_sandbox.Write("list.txt", "1 http://a.example/q/\n*EOF*\n");
  // In order, the package is a few bytes, the expiry date has passed, the list lacks the "*EOF*"
  // marker, the public key file is given as --key, and --key is missing; sign must exit 2 for
  // each.
  const std::vector<std::vector<std::string>> refusals = {
      {"sign", "--key", key, "--package", m_sandbox.Write("small.exe", "tiny"), "--expires", "30d", list},
      {"sign", "--key", key, "--package", package, "--expires", "2001-01-01T00:00:00Z", list},
      {"sign", "--key", key, "--package", package, "--expires", "30d", m_sandbox.Write("nomarker.txt", "1 http://a/\n")},
      {"sign", "--key", keys, "--package", package, "--expires", "30d", list},
      {"sign", "--package", package, "--expires", "30d", list},
  };
  for (const auto& arguments : refusals) {
    const ToolRun run = Tool(arguments);
    EXPECT_EQ(run.status, 2) << run.output;
  }
}

TEST_F(PublishToolTest, LintShowsWhatEachLineBecomesAndWarnsAboutEverySilentRule) {
  const std::string clean = m_sandbox.Write("clean.txt", "3 http://a.example/q/\r\n1 http://b.example/q/\r\n*EOF*\r\n");
  // A list with no warnings exits 0 and shows each line's weight, prefix and the URL the loader
  // fetches.
  ToolRun run = Tool({"lint", clean});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("line 1: weight 3  prefix \"http://a.example/q/\"  fetches http://a.example/q/Setup_FREE.exe"),
            std::string::npos)
      << run.output;

  // Each line breaks one rule: no blank after the weight, a two-digit weight, weight 0, no weight
  // digit, an https line that cuts the list, and a last line without a line feed; the "*EOF*"
  // marker is never reached.
  const std::string messy = m_sandbox.Write("messy.txt",
                                            "1http://b.example/q/\n"
                                            "12 http://c.example/q/\n"
                                            "0 http://d.example/q/\n"
                                            "x http://e.example/q/\n"
                                            "3 http://b.example/q/\n"
                                            "https://f.example/q/\n"
                                            "1 http://g.example/q/\n"
                                            "unterminated");
  run = Tool({"lint", messy});
  // Any warning makes lint exit 1.
  EXPECT_EQ(run.status, 1);
  for (const char* warning : {
           "line 1: no blank after the weight: \"h\" is dropped",
           "line 2: only the first digit is the weight (1)",
           "line 3: weight 0: this mirror is never used",
           "line 4: the first character is not a weight digit",
           "line 6: an https line (the loader fetches http only) cuts the list here: 1 mirror line(s)",
           "line 8: the last line has no line feed and is ignored",
           "no \"*EOF*\" marker: the loader refuses the whole list",
       }) {
    EXPECT_NE(run.output.find(warning), std::string::npos) << warning << "\n" << run.output;
  }
  run = Tool({"lint", m_sandbox.Write("dup.txt", "2 http://a/q/\n3 http://a/q/\n*EOF*\n1 http://b/q/\n")});
  EXPECT_NE(run.output.find("line 2: the same prefix as line 1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("line 3: the marker cuts the list here"), std::string::npos) << run.output;
}

TEST_F(PublishToolTest, CheckProbesEveryMirrorAndFailsTheCronJobForAnyBadOne) {
  const std::string key = Keygen("key").first;
  const std::string package = Package();
  // Four mirrors: one right, one a single byte longer, one the right size with other content, and
  // one on a port that refuses connections.
  HttpTestServer good;
  HttpTestServer wrongSize;
  HttpTestServer tampered;
  good.Serve("/q/Setup_FREE.exe", HttpReply::Ok(package));
  wrongSize.Serve("/q/Setup_FREE.exe", HttpReply::Ok(package + "x"));
  tampered.Serve("/q/Setup_FREE.exe", HttpReply::Ok(Package('q')));
  const std::string dead = "http://127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort()) + "/q/";
  const auto SignedList = [&](const std::string& name, const std::string& lines) {
    std::string out = m_sandbox.File(name + ".signed");
    // Each list is signed against the same package and gets the "*EOF*" marker appended.
    const ToolRun run = Tool({"sign", "--key", key, "--package", m_sandbox.Write("Setup_FREE.exe", package), "--expires",
                          "30d", "--output", out, m_sandbox.Write(name, lines + "*EOF*\n")});
    EXPECT_EQ(run.status, 0) << run.output;
    return out;
  };

  const std::string allGood = SignedList("good.txt", "1 " + good.Url("/q/") + "\n");
  ToolRun run = Tool({"check", "--full", allGood});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("1 of 1 mirrors good"), std::string::npos) << run.output;

  const std::string mixed = SignedList("mixed.txt", "1 " + good.Url("/q/") + "\n1 " + wrongSize.Url("/q/") + "\n1 " +
                                                        tampered.Url("/q/") + "\n1 " + dead + "\n");
  run = Tool({"check", mixed});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("size differs from the signed 1000000"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("probe failed"), std::string::npos) << run.output;
  // Without --full only the size is probed, so the tampered mirror passes: the good and tampered
  // mirrors count as good, the longer and dead ones do not.
  EXPECT_NE(run.output.find("2 of 4 mirrors good"), std::string::npos) << "a probe cannot see a tampered package";
  EXPECT_NE(run.output.find("[4/4]"), std::string::npos) << "progress";

  run = Tool({"check", "--full", mixed});
  EXPECT_EQ(run.status, 1) << run.output;
  // --full compares SHA-256 hashes of the packages and catches the tampered mirror too, leaving 1
  // of 4 mirrors good.
  EXPECT_NE(run.output.find("package differs from the signed one (SHA-256)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1 of 4 mirrors good"), std::string::npos) << run.output;
  // A list file that does not exist gives exit status 2, not the 1 that reports bad mirrors.
  EXPECT_EQ(Tool({"check", m_sandbox.File("missing.txt")}).status, 2);
}

}  // namespace
