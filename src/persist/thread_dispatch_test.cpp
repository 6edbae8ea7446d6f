/*
 * Tests that DispatchThread picks a thread's handler from a table of ids and member functions, and
 * what happens to ids the table lacks. Records go through a real ThreadManager, whose walk calls
 * OnThread, and each handler appends a word to a list that the tests compare. Reported ids are
 * checked in a log file written to a temporary directory.
 */
#include "persist/thread_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "os/file.h"
#include "persist/threadable.h"
#include "testsupport/temp_dir.h"

namespace {

class Dispatching : public CZNThreadable {
 public:
  Dispatching(ThreadManager* manager, OtherThreads other) : CZNThreadable(manager, false, true), m_other(other) {}
  void OnThread(ThreadRecord* record) override;
  void Anim(ThreadRecord*) { calls.push_back("anim"); }
  virtual void Rescue(ThreadRecord*) { calls.push_back("rescue"); }
  std::vector<std::string> calls;

 private:
  OtherThreads m_other;
};

// A derived class replaces a virtual handler.
class DispatchingChild : public Dispatching {
 public:
  using Dispatching::Dispatching;
  void Rescue(ThreadRecord*) override { calls.push_back("child rescue"); }
};

// Calling through a pointer to a virtual member still picks the override, so this one table serves
// DispatchingChild too: id 63 gives "child rescue".
const ThreadHandler<Dispatching> kHandlers[] = {
    {kThreadMapObjAnim, &Dispatching::Anim},
    {kThreadScriptObjRescue, &Dispatching::Rescue},
};

void Dispatching::OnThread(ThreadRecord* record) {
  // False means the id is left to the base class; a reported id returns true and adds no "base".
  if (!DispatchThread(this, record, kHandlers, m_other)) calls.push_back("base");
}

class ThreadDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::ForgetPathCache();
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    ASSERT_EQ(GetLog()->Open("test.log"), nullptr);
  }
  void TearDown() override {
    DeleteLog();
    FileMountTableFree();
  }
  std::string LogText() {
    // Closes the log before reading it, so call this after the last Run.
    EXPECT_EQ(GetLog()->Close(), nullptr);
    return dir.Read("test.log");
  }
  // Runs one record of the id on the object.
  void Run(Dispatching* object, uint32_t id) {
    // Linking a record for the current time clears m_currentWalked, so RunUntil walks that same
    // time again and the clock stays at 0.
    object->ScheduleAt(id, manager.GetCurrentTime());
    manager.RunUntil(manager.GetCurrentTime());
  }

  // Members are destroyed in reverse order, so the manager and cd go before the directory.
  TempDir dir;
  ScopedChdir cd{dir.Path()};
  ThreadManager manager{1000, 32};
};

TEST_F(ThreadDispatchTest, PassOnFormRunsItsIdsAndPassesOthers) {
  DispatchingChild object(&manager, OtherThreads::PassOn);
  Run(&object, 27);
  Run(&object, 63);
  Run(&object, 5);
  // The invalid id is logged even in the PassOn form and does not reach the base.
  Run(&object, kInvalidThreadId);
  EXPECT_EQ(object.calls, (std::vector<std::string>{"anim", "child rescue", "base"}));
  EXPECT_EQ(LogText(), "\r\n Invalid thread ID: 305419896");
  EXPECT_EQ(object.GetListedThreadCount(), 0u);  // every record was freed
}

TEST_F(ThreadDispatchTest, ReportFormReportsEveryOtherId) {
  Dispatching object(&manager, OtherThreads::Report);
  Run(&object, 6);
  Run(&object, 27);
  // With errors off, 62 is neither logged nor passed on.
  GetLog()->SetErrorsEnabled(false);
  Run(&object, 62);
  EXPECT_EQ(object.calls, (std::vector<std::string>{"anim"}));
  EXPECT_EQ(LogText(), "\r\n Invalid thread ID: 6");
}

TEST(ThreadIds, NamesComeFromTheTable) {
  EXPECT_STREQ(GetThreadIdName(kThreadMapObjAnim), "MapObjAnim");
  EXPECT_EQ(kThreadUnitClearMagicDamage, 371u);
  EXPECT_EQ(kThreadGlobalSpellsUpdate, 388u);
  EXPECT_EQ(GetThreadIdName(6), nullptr);
  EXPECT_EQ(GetThreadIdName(kInvalidThreadId), nullptr);
}

}  // namespace
