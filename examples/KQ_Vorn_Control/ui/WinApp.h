// The application object: the toolkit's start routine runs InitInstance and
// ends the program when it returns false.
#pragma once

namespace ui {

class Dialog;

class WinApp {
 public:
  WinApp() = default;
  virtual ~WinApp() = default;
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  // Creates the toolkit's application (Fusion style), runs InitInstance; on
  // true runs the event loop until the program quits. The exit code.
  int Run(int& argc, char** argv);

  Dialog* m_pMainWnd = nullptr;

 protected:
  virtual bool InitInstance() = 0;
};

// Sets up the toolkit the way every window of the program expects it (used by
// Run and by tests that make their own QApplication).
void ConfigureApplication();

}  // namespace ui
