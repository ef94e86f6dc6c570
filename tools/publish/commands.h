// The publisher's commands. Each takes its arguments after the command's name, prints to the
// given streams and returns the process's exit status: 0 done (or all good), 1 a finding
// (refused list, failing mirror, lint warnings), 2 a usage or input error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace publish {

using Arguments = std::vector<std::string>;

int KeygenCommand(const Arguments& arguments, std::ostream& out, std::ostream& err);
int SignCommand(const Arguments& arguments, std::ostream& out, std::ostream& err);
int VerifyCommand(const Arguments& arguments, std::ostream& out, std::ostream& err);
int LintCommand(const Arguments& arguments, std::ostream& out, std::ostream& err);
int CheckCommand(const Arguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace publish
