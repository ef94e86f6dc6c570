#include <string>
#include <vector>

#include "app/setup_loader_app.h"

int main(int argc, char** argv) {
  theApp.SetCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  theApp.InitInstance();
  return theApp.ExitCode();
}
