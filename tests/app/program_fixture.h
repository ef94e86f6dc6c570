// The built program in the terminal, as a user's shell runs it, against a loopback product
// server and mirror, in a sandbox of its own (home, settings, temporary folder, PATH with a
// recording xdg-open).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_program.h"
#include "tests/support/sandbox.h"

namespace kestrel::test {

inline constexpr char kListPath[] = "/misc/live_update/Kestrel/SetupServers.txt";
inline constexpr char kReloadPath[] = "/misc/live_update/Kestrel/reload_page_free.html";

class KestrelProgramFixture : public ::testing::Test {
 protected:
  static std::string MakeFolders(const Sandbox& sandbox) {
    for (const char* folder : {"bin", "tmp", "home", "config", "data", "cache", "saved"}) {
      std::filesystem::create_directory(sandbox.File(folder));
    }
    return sandbox.File("package-ran");
  }

  // A script the shell starts directly, padded to `size` bytes; it leaves a marker file.
  [[nodiscard]] std::string Package(std::size_t size, char padding = 'x') const {
    std::string script = "#!/bin/sh\necho ran > '" + m_marker + "'\nexit 0\n#";
    script.resize(size - 1, padding);
    return script + "\n";
  }

  void ServeList(const std::string& list) { m_server.Serve(kListPath, HttpReply::Ok(list)); }
  [[nodiscard]] std::string MirrorLine() const { return "1 " + m_mirror.Url("/q/") + "\r\n"; }

  // `changes` replaces or adds to the environment below.
  std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& arguments = {},
                                      ChildProcess::Streams streams = ChildProcess::Streams::kPipes,
                                      const std::map<std::string, std::string>& changes = {}) {
    std::map<std::string, std::string> environment{
        {"PATH", m_sandbox.File("bin") + ":/usr/bin:/bin"},
        {"HOME", m_sandbox.File("home")},
        {"XDG_CONFIG_HOME", m_sandbox.File("config")},
        {"XDG_DATA_HOME", m_sandbox.File("data")},
        {"XDG_CACHE_HOME", m_sandbox.File("cache")},
        {"TMPDIR", m_sandbox.File("tmp")},
        {"LANG", "C"},
        {"KESTREL_UI", "tty"},
        {"KESTREL_SERVER_HOST", "127.0.0.1:" + std::to_string(m_server.Port())},
    };
    for (const auto& [name, value] : changes) environment[name] = value;
    return std::make_unique<ChildProcess>(program, arguments, environment, streams);
  }

  // A tmpfs mounted with `options` over a sandbox folder, for one run of the program.
  struct Tmpfs {
    std::string folder;
    std::string options;
  };

  // Starts `program` in a mount namespace of its own (ending with it) with the tmpfs mounts
  // made first: as root, or in a user namespace where the system allows one.
  std::unique_ptr<ChildProcess> StartWithTmpfs(const std::vector<Tmpfs>& mounts, const std::string& program,
                                               const std::vector<std::string>& arguments = {},
                                               const std::map<std::string, std::string>& changes = {}) {
    static const char kMountThenRun[] =
        "count=$1; shift\n"
        "while [ \"$count\" -gt 0 ]; do\n"
        "  mount -t tmpfs -o \"$1\" kestrel-test \"$2\" || exit 125\n"
        "  shift 2; count=$((count - 1))\n"
        "done\n"
        "exec \"$@\"\n";
    std::vector<std::string> wrapped{"--mount"};
    if (::geteuid() != 0) wrapped.emplace_back("--map-root-user");
    wrapped.insert(wrapped.end(), {"/bin/sh", "-c", kMountThenRun, "sh", std::to_string(mounts.size())});
    for (const Tmpfs& mount : mounts) wrapped.insert(wrapped.end(), {mount.options, mount.folder});
    wrapped.push_back(program);
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    return Start("/usr/bin/unshare", wrapped, ChildProcess::Streams::kPipes, changes);
  }

  // Why StartWithTmpfs cannot work here; nothing when it can.
  std::optional<std::string> TmpfsUnavailable() {
    auto probe = StartWithTmpfs({{m_sandbox.File("tmp"), "size=64k"}}, "/bin/true");
    if (probe->WaitForExit() == 0) return std::nullopt;
    return "no private tmpfs mount can be made here (needs root or user namespaces): " + probe->Output();
  }

  [[nodiscard]] std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_sandbox.File("tmp"))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  Sandbox m_sandbox;
  std::string m_marker = MakeFolders(m_sandbox);
  RecordingProgram m_opener{m_sandbox.File("bin"), "xdg-open"};
  HttpTestServer m_server;
  HttpTestServer m_mirror;
};

}  // namespace kestrel::test
