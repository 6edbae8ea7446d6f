/*
 * Keeps a recursive pthread mutex in raw bytes inside the object, so the header does not need
 * pthread.h. The constructor builds it there and the other methods reach it through Impl.
 */
#include "os/mutex.h"

#include <pthread.h>

#include <new>

namespace os {

// Must match the size of m_storage, where the constructor places the mutex.
static_assert(sizeof(pthread_mutex_t) <= 64, "mutex storage too small");

static pthread_mutex_t* Impl(unsigned char* storage) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}

RecursiveMutex::RecursiveMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (m_storage) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(Impl(m_storage)); }

void RecursiveMutex::Lock() { pthread_mutex_lock(Impl(m_storage)); }
void RecursiveMutex::Unlock() { pthread_mutex_unlock(Impl(m_storage)); }
bool RecursiveMutex::TryLock() { return pthread_mutex_trylock(Impl(m_storage)) == 0; }

}  // namespace os
