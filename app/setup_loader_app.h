// The application: reads its options, prepares the network library, shows the dialog on the
// host the options and the machine call for, and ends when the dialog ends.
#pragma once

#include <string>
#include <vector>

class CSetupLoaderApp {
 public:
  CSetupLoaderApp() = default;
  virtual ~CSetupLoaderApp() = default;
  CSetupLoaderApp(const CSetupLoaderApp&) = delete;
  CSetupLoaderApp& operator=(const CSetupLoaderApp&) = delete;

  // The arguments after the program's name.
  void SetCommandLine(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }

  // Runs the whole program; returns FALSE (the dialog was its only loop).
  virtual bool InitInstance();
  // One of exit_status (app/exit_status.h).
  [[nodiscard]] int ExitCode() const { return m_nExitCode; }

 private:
  std::vector<std::string> m_arguments;
  int m_nExitCode = 1;
};

extern CSetupLoaderApp theApp;
