/*
 * Drives the running spells with a thread manager of its own, so that the game time is whatever
 * each test runs to. A spell is started through StartSpell, the manager is run forward, and the
 * flag, the records and the overlay's rows are compared with the durations put in the constants.
 * Two tests also pass the record through a save held in memory.
 */
#include "game/gameplay/global_spells.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/hash_ini.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_dispatch.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"

namespace {

class GlobalSpellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHandles();
    // Durations are read once per process, so values kept from an earlier test would hide the 90
    // and 45 seconds set here.
    ForgetSpellDurations();
    ini.SetInt("GamePlay", "StonehengeDurationBloodlust", 90);
    ini.SetInt("GamePlay", "StonehengeDurationGoldenRain", 45);
    saved = g_constIni;
    g_constIni = &ini;
    SetGameThreadManagers(sync.get(), nullptr, nullptr);
    BloodlustActive = 0;
  }
  void TearDown() override {
    // The spells go while the manager they run on is still installed, because their destructor
    // kills thread 388.
    spells.reset();
    SetGameThreadManagers(nullptr, nullptr, nullptr);
    g_constIni = saved;
    ForgetSpellDurations();
    ResetHandles();
  }
  // Runs the manager to t and records whether thread 388 ran at t.
  void RunTo(uint32_t t) { sync->RunUntil(t); }
  const GlobalSpell& First() { return spells->Spells().front(); }

  CHashIni ini{8, 32, nullptr, false};
  CHashIni* saved = nullptr;
  std::unique_ptr<ThreadManager> sync = std::make_unique<ThreadManager>(1000, 32);
  // Declared after the manager: it is built from it and, in reverse order, destroyed before it.
  std::unique_ptr<CZNGlobalSpells> spells = std::make_unique<CZNGlobalSpells>(sync.get());
};

TEST_F(GlobalSpellsTest, BloodlustRunsItsDurationAndEndsAtTheNextUpdate) {
  RunTo(2500);
  ASSERT_EQ(spells->StartSpell(40, 5, 2), 1);
  EXPECT_EQ(BloodlustActive, 1);
  EXPECT_EQ(spells->GetSpell(40), 5);
  EXPECT_EQ(spells->GetSpell(41), 0);
  EXPECT_EQ(spells->RowText(First(), 2500), "Bloodlust - 1:30s");
  // 90000 - 29400 leaves 60600 ms, and the text counts the begun second as a whole one: 1:01, not
  // 1:00.
  EXPECT_EQ(spells->RowText(First(), 2500 + 29400), "Bloodlust - 1:01s");
  RunTo(2500);  // the first update runs at once
  EXPECT_FALSE(spells->GetOverlay()->IsHidden());
  EXPECT_EQ(spells->GetOverlay()->GetRows(), 1);
  // The updates run at 2500 + k * 1000: the spell ends at 92500 and the
  // update of that time removes it.
  RunTo(92499);
  EXPECT_EQ(BloodlustActive, 1);
  EXPECT_EQ(spells->Spells().size(), 1u);
  RunTo(92500);
  EXPECT_EQ(BloodlustActive, 0);
  EXPECT_TRUE(spells->Spells().empty());
  EXPECT_TRUE(spells->GetOverlay()->IsHidden());
  EXPECT_EQ(spells->IsThreadRunning(), 0);
  EXPECT_EQ(spells->FindThread(kThreadGlobalSpellsUpdate), nullptr);
}

TEST_F(GlobalSpellsTest, TwoSitesTwoRowsAndStoppingOneKeepsTheFlag) {
  ASSERT_EQ(spells->StartSpell(40, 5, 0), 1);
  ASSERT_EQ(spells->StartSpell(41, 5, 1), 1);
  RunTo(10);
  EXPECT_EQ(spells->GetOverlay()->GetRows(), 2);
  // The flag is recomputed from the records left, and site 41 still runs a type 5.
  spells->StopSpell(40);
  EXPECT_EQ(BloodlustActive, 1);
  EXPECT_EQ(spells->GetSpell(40), 0);
  EXPECT_EQ(spells->GetSpell(41), 5);
  RunTo(1010);
  EXPECT_EQ(spells->GetOverlay()->GetRows(), 1);
  spells->StopSpell(41);
  EXPECT_EQ(BloodlustActive, 0);
  RunTo(2010);
  EXPECT_TRUE(spells->GetOverlay()->IsHidden());
}

TEST_F(GlobalSpellsTest, UnknownAndUnsetTypesNeverRun) {
  ASSERT_EQ(spells->StartSpell(40, 9, 0), 1);
  ASSERT_EQ(spells->StartSpell(41, 1, 0), 1);  // no duration key: 0 seconds
  ASSERT_EQ(spells->StartSpell(42, 3, 0), 1);
  // Type 9 has duration -1 and type 1 has 0 ms, neither above 0; type 3 with its 45 seconds is the
  // one counted.
  EXPECT_EQ(spells->CountRunning(), 1);
  RunTo(0);
  ASSERT_EQ(spells->Spells().size(), 1u);
  EXPECT_EQ(First().stonehenge, 42);
}

TEST_F(GlobalSpellsTest, SaveAndLoadKeepTheTimeLeft) {
  RunTo(1000);
  ASSERT_EQ(spells->StartSpell(40, 5, 3), 1);
  ASSERT_EQ(spells->StartSpell(41, 3, 4), 1);
  RunTo(31000);
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    // The manager goes first and the load below reads in the same order; it carries the game time
    // that the time left is measured against.
    sync->Persist(&save);
    spells->Persist(&save);
    save.Close();
  }
  spells.reset();
  EXPECT_EQ(BloodlustActive, 1);  // nothing recomputed it since
  BloodlustActive = 0;
  sync = std::make_unique<ThreadManager>(1000, 32);
  SetGameThreadManagers(sync.get(), nullptr, nullptr);
  spells = std::make_unique<CZNGlobalSpells>();
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  sync->Persist(&load);
  spells->Persist(&load);
  EXPECT_EQ(BloodlustActive, 1);
  ASSERT_EQ(spells->Spells().size(), 2u);
  // Started at 1000 with 90000 ms and saved at 31000: 91000 - 31000 leaves 60000 ms.
  EXPECT_EQ(spells->RowText(First(), spells->Now()), "Bloodlust - 1:00s");
  ASSERT_NE(spells->GetOverlay(), nullptr);
  RunTo(91000);
  EXPECT_EQ(BloodlustActive, 0);
  EXPECT_TRUE(spells->Spells().empty());
}

TEST_F(GlobalSpellsTest, HugeSavedCountIsRefused) {
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    spells->Persist(&save);
    save.Close();
  }
  // The count is the last field before the records: make it enormous.
  ASSERT_GE(bytes.size(), 4u);
  // Read with the low byte first these four bytes are 0x7FFFFFFF, 2147483647 records, with no
  // record following.
  bytes.replace(bytes.size() - 4, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  CZNGlobalSpells loaded;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  EXPECT_THROW(loaded.Persist(&load), CZNPersistException);
}

}  // namespace
