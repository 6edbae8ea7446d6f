/*
 * Starts other programs with posix_spawnp and looks after them until they are reaped. A
 * ChildProcess owns the child's pid and, with capture on, the read end of a pipe; ReadLine cuts
 * that stream into lines through m_pending. Once IsRunning has collected the exit status it sets
 * m_reaped, and the destructor then leaves the pid alone. OpenLink and StartProgram keep no object
 * and give the wait to a detached thread. The remaining functions search PATH and change the
 * environment that later children inherit through environ.
 */
#include "os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <cstdlib>

#include "os/time.h"

extern char** environ;

namespace os {

ChildProcess* ChildProcess::Start(const std::vector<std::string>& argv, bool captureOutput) {
  if (argv.empty()) return nullptr;
  int fds[2] = {-1, -1};
  if (captureOutput && pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (captureOutput) {
    // The copy on descriptor 1 stays open across exec, while the pipe's own descriptors close
    // there because of O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument list must end in a null pointer. The entries before it borrow the strings of
  // argv, which outlive the spawn call.
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end whether or not the spawn worked. If it stayed open, read would
  // never report the end of the output after the child exits.
  if (captureOutput) close(fds[1]);
  if (rc != 0) {
    if (captureOutput) close(fds[0]);
    return nullptr;
  }
  return new ChildProcess(pid, captureOutput ? fds[0] : -1);
}

bool OpenLink(const char* link) {
  if (!link || !*link) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char program[] = "xdg-open";
  // The argument array takes writable char pointers, so the link is copied into a string of its
  // own.
  std::string argument = link;
  char* args[] = {program, argument.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // The opener ends on its own; a detached waiter reaps it so that no
  // zombie stays behind.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait, so it is repeated on EINTR; any other result ends the
    // thread.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool StartProgram(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, copy[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // The thread outlives this call, so it captures the pid by value.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

ChildProcess::~ChildProcess() {
  // A reaped pid may already belong to another process, so it must not be signalled.
  if (!m_reaped) {
    kill(m_pid, SIGTERM);
    int status = 0;
    uint32_t start = TickCountMs();
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
      // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
      // 0x00000100 it gives 512 ms.
      if (TickCountMs() - start > 2000) {
        kill(m_pid, SIGKILL);
        // This wait blocks, because SIGKILL cannot be caught or ignored by the child.
        waitpid(m_pid, &status, 0);
        break;
      }
      SleepMs(10);
    }
  }
  if (m_outFd >= 0) close(m_outFd);
}

bool ChildProcess::ReadLine(std::string* line, uint32_t waitMs) {
  if (m_outFd < 0 || !line) return false;
  uint32_t start = TickCountMs();
  for (;;) {
    // Buffered text is searched before the clock is checked, so one read that brought several
    // lines serves several calls, even with a waitMs of 0. An incomplete line stays in m_pending
    // for the next call.
    size_t nl = m_pending.find('\n');
    if (nl != std::string::npos) {
      *line = m_pending.substr(0, nl);
      m_pending.erase(0, nl + 1);
      return true;
    }
    // The limit covers the whole call: with waitMs 100 and 30 ms spent, the next poll waits at
    // most 70.
    uint32_t spent = TickCountMs() - start;
    if (spent >= waitMs) return false;
    pollfd p{m_outFd, POLLIN, 0};
    int rc = poll(&p, 1, int(waitMs - spent));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    char buf[256];
    ssize_t n = read(m_outFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    m_pending.append(buf, size_t(n));
  }
}

bool ChildProcess::IsRunning() {
  if (m_reaped) return false;
  int status = 0;
  // A result of 0 means the child still runs. Getting the pid back also reaps it, which can happen
  // only once, hence the flag.
  if (waitpid(m_pid, &status, WNOHANG) == m_pid) m_reaped = true;
  return !m_reaped;
}

std::string FindProgram(const char* name) {
  if (!name || !*name) return std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t pos = 0;
  // For "/a:/b" (size 5) the passes start at 0 and 3, then pos becomes 6 and the loop ends. Empty
  // entries are skipped.
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(pos, end - pos);
    if (!dir.empty()) {
      std::string full = dir + "/" + name;
      struct stat st;
      // Folders usually carry execute permission too, so the regular file test is needed beside
      // access.
      if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
        return full;
    }
    pos = end + 1;
  }
  return std::string();
}

void SetEnvVar(const char* name, const char* value) {
  if (!name) return;
  if (value) {
    // The final 1 makes setenv replace an existing value.
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace os
