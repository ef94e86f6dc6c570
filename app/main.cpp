#include "app/setup_loader_app.h"

int main() {
  theApp.InitInstance();
  return theApp.ExitCode();
}
