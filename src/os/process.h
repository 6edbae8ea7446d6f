// Child processes of this program (tools and tests: a virtual X server, for
// instance) and the program's own environment variables.
//
// A child is started directly from its argument list, never through a shell.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH when it holds no '/') with the
  // arguments. With captureOutput its standard output is a pipe read by
  // ReadLine; otherwise it is /dev/null. Standard input and error are
  // /dev/null. Null when it cannot be started.
  static ChildProcess* Start(const std::vector<std::string>& argv, bool captureOutput);
  // Stops a child that still runs (SIGTERM, then SIGKILL when it does not end
  // within two seconds) and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of the child's output without its line feed; false at the end
  // of the output or when no whole line arrived within `waitMs`.
  bool ReadLine(std::string* line, uint32_t waitMs);
  bool IsRunning();
  int32_t Pid() const { return m_pid; }

 private:
  ChildProcess(int32_t pid, int32_t outFd) : m_pid(pid), m_outFd(outFd) {}
  int32_t m_pid;
  int32_t m_outFd;
  bool m_reaped = false;
  std::string m_pending;
};

// Hands a web link to the desktop's opener: starts "xdg-open" (from PATH)
// with the link as its one argument, never through a shell, and returns at
// once (the child is reaped in the background). False when it cannot be
// started or the link is empty.
bool OpenLink(const char* link);
// Starts argv[0] (a path, or looked up in PATH) with the arguments, never
// through a shell, and returns at once; the child runs on after this
// process and is reaped in the background. False when it cannot be started.
bool StartProgram(const std::vector<std::string>& argv);
// The full path of a program found in PATH, or empty.
std::string FindProgram(const char* name);
// Sets an environment variable of this process; a null value removes it.
void SetEnvVar(const char* name, const char* value);

}  // namespace os
