#include "foundation/crit_sec.h"

void CritSecInit(CritSec* cs) { cs->depth = 0; }

void CritSecEnter(CritSec* cs) {
  cs->mutex.Lock();
  ++cs->depth;
}

void CritSecLeave(CritSec* cs) {
  --cs->depth;
  cs->mutex.Unlock();
}

void CritSecDelete(CritSec* cs) { cs->depth = 0; }

CritSec& MemoryLock() {
  // Never destroyed: threads and static destructors may still take it at exit.
  static CritSec* lock = new CritSec;
  return *lock;
}
