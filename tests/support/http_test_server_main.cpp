// The loopback HTTP test server as a process of its own, for tests that cannot hold it in their
// own process: a test of another platform's build running under an emulator reaches it over
// 127.0.0.1 like any other client.
//
//   kestrel_http_test_server [--port-file FILE] [--script FILE]
//
// Listens on 127.0.0.1 at a free port and announces it: "PORT <n>" as the first line of standard
// output and, with --port-file, <n> alone in FILE (written whole before the line is printed,
// for a harness that starts the server and hands the port on). Then it takes commands, one a
// line, first from the --script file and then from standard input, and answers each command
// from standard input with one line: "OK", "OK <value>" or "ERROR <reason>". It ends when
// standard input closes.
//
//   serve PATH [OPTION...]  scripts the reply to PATH (see HttpReply); unscripted paths are 404.
//                           Options, applied in order to a 200 reply with Last-Modified:
//                             status=N  body=TEXT  body-bytes=N  header=NAME:VALUE
//                             content-length=VALUE  no-content-length  chunked
//                             end=keep-alive|close|reset  hold-before-headers  hold-after=N
//                             reset-after=N  bytes-per-second=N  redirect=LOCATION
//                           TEXT, VALUE and LOCATION are percent-decoded ("%20" is a space).
//                           body-bytes=N is N bytes of "0123456789" repeated.
//   resume                  releases every held reply
//   connections             OK <connections accepted so far>
//   holding                 OK 1 while some reply is held, else OK 0
//   requests                OK <requests received so far>
//   refused-port            OK <a loopback port where connections are refused>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_test_server.h"

namespace {

using kestrel::test::HttpReply;
using kestrel::test::HttpTestServer;

std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return std::nullopt;
    }
    decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return decoded;
}

std::optional<std::size_t> Number(std::string_view text) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoull(std::string(text)));
}

// Applies one option to `reply`; false when it is not understood.
bool Apply(std::string_view option, HttpReply& reply) {
  const std::size_t equals = option.find('=');
  const std::string_view name = option.substr(0, equals);
  if (equals == std::string_view::npos) {
    if (name == "no-content-length") reply.noContentLength = true;
    else if (name == "chunked") reply.chunked = true;
    else if (name == "hold-before-headers") reply.holdBeforeHeaders = true;
    else return false;
    return true;
  }
  const std::optional<std::string> value = PercentDecoded(option.substr(equals + 1));
  if (!value) return false;
  const std::optional<std::size_t> number = Number(*value);
  if (name == "body") {
    reply.body = *value;
  } else if (name == "header") {
    const std::size_t colon = value->find(':');
    if (colon == std::string::npos) return false;
    reply.headers.push_back(value->substr(0, colon) + ": " + value->substr(colon + 1));
  } else if (name == "content-length") {
    reply.contentLength = *value;
  } else if (name == "redirect") {
    reply.status = 302;
    reply.headers.push_back("Location: " + *value);
  } else if (name == "end") {
    if (*value == "keep-alive") reply.end = HttpReply::End::KeepAlive;
    else if (*value == "close") reply.end = HttpReply::End::Close;
    else if (*value == "reset") reply.end = HttpReply::End::Reset;
    else return false;
  } else if (!number) {
    return false;
  } else if (name == "status") {
    reply.status = static_cast<int>(*number);
  } else if (name == "body-bytes") {
    reply.body.resize(*number);
    for (std::size_t i = 0; i < *number; ++i) reply.body[i] = static_cast<char>('0' + i % 10);
  } else if (name == "hold-after") {
    reply.holdAfter = *number;
  } else if (name == "reset-after") {
    reply.resetAfter = *number;
  } else if (name == "bytes-per-second") {
    reply.bytesPerSecond = *number;
  } else {
    return false;
  }
  return true;
}

// Runs one command line; the answer line, without its end.
std::string Run(const std::string& line, HttpTestServer& server) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "serve") {
    std::string path;
    if (!(words >> path) || !path.starts_with('/')) return "ERROR serve needs a path starting with /";
    HttpReply reply = HttpReply::Ok("");
    for (std::string option; words >> option;) {
      if (!Apply(option, reply)) return "ERROR not understood: " + option;
    }
    server.Serve(path, std::move(reply));
    return "OK";
  }
  if (command == "resume") {
    server.Resume();
    return "OK";
  }
  if (command == "connections") return "OK " + std::to_string(server.Connections());
  if (command == "holding") return server.Holding() ? "OK 1" : "OK 0";
  if (command == "requests") return "OK " + std::to_string(server.Requests().size());
  if (command == "refused-port") return "OK " + std::to_string(HttpTestServer::RefusedPort());
  return "ERROR unknown command: " + command;
}

int Usage() {
  std::cerr << "usage: kestrel_http_test_server [--port-file FILE] [--script FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string portFile;
  std::string script;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i + 1 >= arguments.size()) return Usage();
    if (arguments[i] == "--port-file") portFile = arguments[++i];
    else if (arguments[i] == "--script") script = arguments[++i];
    else return Usage();
  }

  HttpTestServer server;
  if (!script.empty()) {
    std::ifstream lines(script);
    if (!lines) {
      std::cerr << "kestrel_http_test_server: cannot read " << script << "\n";
      return 1;
    }
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.starts_with('#')) continue;
      const std::string answer = Run(line, server);
      if (!answer.starts_with("OK")) {
        std::cerr << "kestrel_http_test_server: " << script << ": " << answer << "\n";
        return 1;
      }
    }
  }
  if (!portFile.empty()) {
    // Renamed into place, so that a reader never sees it half-written.
    const std::string partial = portFile + ".partial";
    std::ofstream(partial, std::ios::trunc) << server.Port() << "\n";
    std::error_code error;
    std::filesystem::rename(partial, portFile, error);
    if (error) {
      std::cerr << "kestrel_http_test_server: cannot write " << portFile << ": " << error.message() << "\n";
      return 1;
    }
  }
  std::cout << "PORT " << server.Port() << std::endl;
  for (std::string line; std::getline(std::cin, line);) std::cout << Run(line, server) << std::endl;
  return 0;
}
