// Counting wrapper over a re-entrant lock, and the global memory lock that
// serialises the allocator, the movable-handle table and positioned reads and
// writes of operating-system files.
#pragma once

#include <cstdint>

#include "os/mutex.h"

struct CritSec {
  os::RecursiveMutex mutex;
  int32_t depth = 0;  // +1 after each entry, -1 before each exit; read by nobody
};

void CritSecInit(CritSec* cs);
void CritSecEnter(CritSec* cs);
void CritSecLeave(CritSec* cs);
void CritSecDelete(CritSec* cs);

// The one memory lock; usable from static initialisers and until exit.
CritSec& MemoryLock();

// Holds a CritSec for a scope.
class CritSecGuard {
 public:
  explicit CritSecGuard(CritSec& cs) : m_cs(cs) { CritSecEnter(&m_cs); }
  ~CritSecGuard() { CritSecLeave(&m_cs); }
  CritSecGuard(const CritSecGuard&) = delete;
  CritSecGuard& operator=(const CritSecGuard&) = delete;

 private:
  CritSec& m_cs;
};
