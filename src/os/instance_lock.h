// The single-instance guard: a lock file in the user's configuration folder.
//
// The first program to take the lock holds it (an advisory lock on the open
// file, released by the system when the process ends, even after a crash)
// and writes its process id into the file. A second program that finds the
// lock taken asks the holder to bring its window to the front (a SIGUSR1 to
// the recorded process) and exits; the holder sees the request through
// TakeRaiseRequest on its main thread.
#pragma once

#include <string>

namespace os {

class InstanceLock {
 public:
  enum class Result { Acquired, HeldElsewhere, Failed };

  // Takes the lock file ConfigDir()/<name>.lock, creating the folder when
  // needed. With HeldElsewhere the holder has been asked to raise its window.
  // `out` receives the lock on Acquired only.
  static Result Acquire(const char* name, InstanceLock** out);
  // Releases the lock and removes nothing (the file stays for the next run).
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True once per raise request received since the last call.
  static bool TakeRaiseRequest();

 private:
  explicit InstanceLock(int fd) : m_fd(fd) {}
  int m_fd;
};

}  // namespace os
