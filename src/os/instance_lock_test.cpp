#include "os/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The lock files of these cases go into a configuration folder of their own.
class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dm_instance_lock_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    while (os::InstanceLock::TakeRaiseRequest()) {
    }
  }
  void TearDown() override {
    if (m_had) {
      setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }

  // Runs `body` in a child process; its exit status.
  template <class Body>
  static int InChild(Body body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Whether a raise request arrives within a second.
  static bool RaiseRequestArrives() {
    for (int i = 0; i < 100; ++i) {
      if (os::InstanceLock::TakeRaiseRequest()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string m_dir;
  bool m_had = false;
  std::string m_old;
};

// A second start finds the lock held and asks nothing of the holder; the
// holder is asked to raise its window only when the second start asks, after
// its box: the request then arrives once.
TEST_F(InstanceLockTest, TheHolderIsAskedToRaiseOnlyWhenTheSecondStartAsks) {
  os::InstanceLock* lock = nullptr;
  ASSERT_EQ(os::InstanceLock::Acquire("one", &lock), os::InstanceLock::Result::Acquired);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(InChild([] {
              os::InstanceLock* other = nullptr;
              return os::InstanceLock::Acquire("one", &other) == os::InstanceLock::Result::HeldElsewhere && !other
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_FALSE(RaiseRequestArrives()) << "finding the lock held asked the holder already";
  EXPECT_EQ(InChild([] { return os::InstanceLock::AskHolderToRaise("one") ? 0 : 1; }), 0);
  EXPECT_TRUE(RaiseRequestArrives());
  EXPECT_FALSE(os::InstanceLock::TakeRaiseRequest()) << "one request, taken once";
  // Another name's lock is not held: nobody to ask.
  EXPECT_EQ(InChild([] { return os::InstanceLock::AskHolderToRaise("two") ? 1 : 0; }), 0);
  delete lock;
}

// A lock file whose holder has ended names a process that is gone (or, by
// now, another program): nobody is asked.
TEST_F(InstanceLockTest, ALockNobodyHoldsAsksNobody) {
  EXPECT_EQ(InChild([] {
              os::InstanceLock* lock = nullptr;
              return os::InstanceLock::Acquire("gone", &lock) == os::InstanceLock::Result::Acquired ? 0 : 1;
            }),
            0);
  // The file stays with the ended child's process id; its lock went with it.
  EXPECT_FALSE(os::InstanceLock::AskHolderToRaise("gone"));
  os::InstanceLock* lock = nullptr;
  EXPECT_EQ(os::InstanceLock::Acquire("gone", &lock), os::InstanceLock::Result::Acquired);
  delete lock;
  EXPECT_FALSE(os::InstanceLock::AskHolderToRaise(nullptr));
}

}  // namespace
