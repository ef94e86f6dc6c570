// The application: prepares the network library, shows the dialog on the best host the
// machine offers, and ends when the dialog ends.
#pragma once

class CSetupLoaderApp {
 public:
  CSetupLoaderApp() = default;
  virtual ~CSetupLoaderApp() = default;
  CSetupLoaderApp(const CSetupLoaderApp&) = delete;
  CSetupLoaderApp& operator=(const CSetupLoaderApp&) = delete;

  // Runs the whole program; returns FALSE (the dialog was its only loop).
  virtual bool InitInstance();
  // 0 when the setup package was started, 1 otherwise.
  [[nodiscard]] int ExitCode() const { return m_nExitCode; }

 private:
  int m_nExitCode = 1;
};

extern CSetupLoaderApp theApp;
