/*
 * Passes the arguments to theApp, runs it, and returns its exit status.
 */
#include "app/setup_loader_app.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  theApp.SetCommandLine(platform::ProgramArguments(argc, argv));
  theApp.InitInstance();
  return theApp.ExitCode();
}
