// kestrel-publish: keys, signed server lists and mirror checks for the people who run the
// download servers.
#include <cstring>
#include <iostream>

#include "tools/publish/commands.h"

namespace {

// Sent to stderr with exit 2 on a usage error, and to stdout with exit 0 for help.
const char kUsage[] =
    "usage: kestrel-publish COMMAND ...\n"
    "  keygen PRIVATE_KEY_FILE       make a key pair; prints the public key for -DKESTREL_LIST_KEYS\n"
    "  sign --key K --package P --expires TIME|30d [--serial N] [--output OUT] LIST\n"
    "                                sign LIST for package P (serial: one above the list's own)\n"
    "  verify --keys KEYS [--package P] [--kept-serial N] LIST\n"
    "                                check LIST as a program built with KEYS would\n"
    "  lint LIST                     what the loader makes of each line, and what it does silently\n"
    "  check [--full] LIST|URL       probe every mirror as the loader does; --full downloads and\n"
    "                                compares each package with the signed list\n"
    "Exit status: 0 good, 1 a finding (refused, failing mirror, warnings), 2 a usage or input error.\n";

}  // namespace

// argv[1] names the command and the words after it go to that command, which writes to stdout and
// stderr and whose return value becomes the exit status.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  // Built before the command is matched; with only a command given the range argv + 2 to argv +
  // argc is empty.
  const publish::Arguments arguments(argv + 2, argv + argc);
  const char* command = argv[1];
  if (std::strcmp(command, "keygen") == 0) return publish::KeygenCommand(arguments, std::cout, std::cerr);
  if (std::strcmp(command, "sign") == 0) return publish::SignCommand(arguments, std::cout, std::cerr);
  if (std::strcmp(command, "verify") == 0) return publish::VerifyCommand(arguments, std::cout, std::cerr);
  if (std::strcmp(command, "lint") == 0) return publish::LintCommand(arguments, std::cout, std::cerr);
  if (std::strcmp(command, "check") == 0) return publish::CheckCommand(arguments, std::cout, std::cerr);
  // Checked after the real commands; only here does the usage go to stdout with status 0.
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "help") == 0) {
    std::cout << kUsage;
    return 0;
  }
  // Any other word is echoed back and followed by the usage, with status 2 as a usage error.
  std::cerr << "kestrel-publish: unknown command " << command << "\n" << kUsage;
  return 2;
}
