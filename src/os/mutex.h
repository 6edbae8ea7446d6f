// Re-entrant lock (a thread may take it again while holding it).
#pragma once

namespace os {

class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;
  void Lock();
  void Unlock();
  bool TryLock();

 private:
  alignas(16) unsigned char m_storage[64];  // holds the platform mutex
};

}  // namespace os
