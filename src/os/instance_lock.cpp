#include "os/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/env.h"

namespace os {

namespace {

std::atomic<int> g_raiseRequests{0};

void OnRaiseSignal(int) { g_raiseRequests.fetch_add(1); }

bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Sends the raise request to the process recorded in the lock file.
bool SignalHolder(int fd) {
  char buffer[32] = {};
  ssize_t n = pread(fd, buffer, sizeof(buffer) - 1, 0);
  if (n <= 0) return false;
  long pid = std::strtol(buffer, nullptr, 10);
  return pid > 1 && pid != getpid() && kill(static_cast<pid_t>(pid), SIGUSR1) == 0;
}

std::string LockPath(const char* name) { return ConfigDir() + "/" + name + ".lock"; }

}  // namespace

InstanceLock::Result InstanceLock::Acquire(const char* name, InstanceLock** out) {
  if (!name || !out) return Result::Failed;
  std::string dir = ConfigDir();
  if (dir.empty() || !MakeFolders(dir)) return Result::Failed;
  int fd = open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Result::Failed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const Result r = (errno == EWOULDBLOCK) ? Result::HeldElsewhere : Result::Failed;
    close(fd);
    return r;
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_handler = OnRaiseSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &sa, nullptr);
  char text[32];
  int len = std::snprintf(text, sizeof(text), "%d\n", static_cast<int>(getpid()));
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<size_t>(len), 0) != len) {
    // The lock holds without the process id; a second start then only exits.
  }
  *out = new InstanceLock(fd);
  return Result::Acquired;
}

InstanceLock::~InstanceLock() {
  signal(SIGUSR1, SIG_IGN);
  flock(m_fd, LOCK_UN);
  close(m_fd);
}

bool InstanceLock::AskHolderToRaise(const char* name) {
  if (!name) return false;
  const int fd = open(LockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A lock that can be taken has no holder any more (it ended meanwhile):
  // the process id in the file is stale and may name another program.
  bool asked = false;
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    asked = errno == EWOULDBLOCK && SignalHolder(fd);
  } else {
    flock(fd, LOCK_UN);
  }
  close(fd);
  return asked;
}

bool InstanceLock::TakeRaiseRequest() {
  int pending = g_raiseRequests.load();
  while (pending > 0 && !g_raiseRequests.compare_exchange_weak(pending, 0)) {
  }
  return pending > 0;
}

}  // namespace os
