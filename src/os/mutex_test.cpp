/*
 * Locks a mutex twice on one thread and tries it from others, showing that each lock needs its own
 * unlock.
 */
#include "os/mutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(OsMutex, ReentrantForTheOwnerExclusiveForOthers) {
  os::RecursiveMutex m;
  m.Lock();
  ASSERT_TRUE(m.TryLock());  // the owner may take it again
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = m.TryLock(); }).join();
  EXPECT_FALSE(otherGotIt);
  m.Unlock();
  std::thread([&] { otherGotIt = m.TryLock(); }).join();
  EXPECT_FALSE(otherGotIt) << "still held once";
  m.Unlock();
  std::thread([&] {
    otherGotIt = m.TryLock();
    // Only the thread that took the mutex may release it.
    if (otherGotIt) m.Unlock();
  }).join();
  EXPECT_TRUE(otherGotIt);
}

}  // namespace
