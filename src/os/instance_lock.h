// The single-instance guard: a lock file in the user's configuration folder.
//
// The first program to take the lock holds it (an advisory lock on the open
// file, released by the system when the process ends, even after a crash)
// and writes its process id into the file. A second program that finds the
// lock taken tells its player so, then asks the holder to bring its window
// to the front (AskHolderToRaise: a SIGUSR1 to the recorded process) and
// exits; the holder sees the request through TakeRaiseRequest on its main
// thread. The request comes after the second program's box has closed: a
// holder that answered while the box was up would raise its window over the
// box, and the player would wait on a box they cannot see.
#pragma once

#include <string>

namespace os {

class InstanceLock {
 public:
  enum class Result { Acquired, HeldElsewhere, Failed };

  // Takes the lock file ConfigDir()/<name>.lock, creating the folder when
  // needed. `out` receives the lock on Acquired only; HeldElsewhere asks
  // nothing of the holder.
  static Result Acquire(const char* name, InstanceLock** out);
  // Asks the program that holds the lock `name` to raise its window. False
  // when nobody holds it (or the file cannot be read), and then nothing is
  // sent.
  static bool AskHolderToRaise(const char* name);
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
