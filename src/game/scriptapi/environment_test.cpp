/*
 * Checks the environment store through its public calls: key resolution, integer parsing,
 * listings, the exact saved bytes, damaged input, files and the crash dump. Most tests work on the
 * fixture's own store, and SaveBytes and LoadBytes run Persist over memory files so that saved
 * forms can be compared or cut at will. The crash report and starting tests use g_environment
 * instead and have to release it at the end. The tests that touch files work inside a temporary
 * directory and mount the file service first.
 */
#include "game/scriptapi/environment.h"
#include "game/scriptapi/game_scripts.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/crash_report.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "os/file.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "script/script_interpreter.h"
#include "storage/hpfs_test_file.h"
#include "testsupport/temp_dir.h"

namespace {

// The text is filled through SaveOnClose, so the stream has to be closed before the bytes are
// returned.
std::string SaveBytes(CZNEnvironment& env) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  env.Persist(&save);
  save.Close();
  return bytes;
}

// Loads bytes into env: the error name (null on success) and the bytes left.
const char* LoadBytes(CZNEnvironment& env, const std::string& bytes, uint32_t* left = nullptr) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    env.Persist(&load);
  } catch (CZNPersistException e) {
    return e.error;
  }
  // Bytes left over after a good load would show that Persist read less than was saved.
  if (left) *left = load.GetRemainingBytes();
  return nullptr;
}

class EnvironmentTest : public ::testing::Test {
 protected:
  // Interpreters and stores made by one test must not leave handles for the next, so the table is
  // reset on both sides.
  void SetUp() override { ResetHandles(); }
  void TearDown() override { ResetHandles(); }
  CZNEnvironment env;
};

TEST_F(EnvironmentTest, KeysResolveAgainstTheRunningScriptsContext) {
  {
    ScriptInterpreter conversation;
    conversation.SetContext("/Conv1/");
    ScriptRunningScope running(&conversation);
    env.WriteString("x", "relative");
    env.WriteString("/x", "absolute");
    EXPECT_EQ(env.ReadString("x"), "relative");
  }
  EXPECT_EQ(env.ReadString("/Conv1/x"), "relative");
  EXPECT_EQ(env.ReadString("/x"), "absolute");
  // Written outside scripts, so the key is stored as "2Army"; the script below reaches it as
  // "Army" because its context "2" is joined without a separator.
  env.WriteInt("2Army", 40);
  {
    ScriptInterpreter ai;
    ai.SetContext("2");
    ScriptRunningScope running(&ai);
    EXPECT_EQ(env.ReadInt("Army"), 40);
  }
  {
    ScriptInterpreter noContext;
    ScriptRunningScope running(&noContext);
    env.WriteString("y", "plain");
  }
  // Outside scripts x and /x are two keys.
  env.WriteString("x", "outside");
  EXPECT_EQ(env.ReadString("x"), "outside");
  EXPECT_EQ(env.ReadString("/x"), "absolute");
  EXPECT_EQ(env.ReadString("y"), "plain");
}

TEST_F(EnvironmentTest, IntegersAsDecimalText) {
  env.WriteInt("neg", -15);
  EXPECT_EQ(env.ReadString("neg"), "-15");
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"12abc", 12}, {"abc", 0}, {" 7", 7}, {"-0", 0}, {"+5", 5},
               {"99999999999", 2147483647}, {"-99999999999", INT32_MIN}, {"", 0}};
  // Each case overwrites the same key, so only "neg" and "k" exist when the entries are counted
  // below.
  for (const Case& c : cases) {
    env.WriteString("k", c.text);
    EXPECT_EQ(env.ReadInt("k"), c.value) << c.text;
  }
  EXPECT_EQ(env.ReadInt("missing"), 0);
  EXPECT_EQ(env.ReadString("missing"), "");
  EXPECT_EQ(env.Count(), 2u) << "reading never creates an entry";
}

TEST_F(EnvironmentTest, OrderAndListings) {
  env.WriteString("b", "1");
  env.WriteString("ab", "2");
  env.WriteString("a", "3");
  env.WriteString("B", "4");
  // Upper case sorts before lower case by byte value, and "a" comes before "ab" because it is its
  // prefix.
  EXPECT_EQ(env.FormatListing("", 0), "B = \"4\"\r\na = \"3\"\r\nab = \"2\"\r\nb = \"1\"\r\n");
  env.Clear();
  env.WriteString("/Inns/", "root");
  env.WriteString("/Inns/3", "inn");
  env.WriteString("/Inn", "no");
  env.WriteString("/SequenceStatus/map/intro", "Finished");
  env.WriteString("/Finished/x", "Running");
  env.WriteString("quote", "say \"hi\"\nnext");
  env.WriteString("empty", "");
  EXPECT_EQ(env.FormatListing("/Inns/", 0), "/Inns/ = \"root\"\r\n/Inns/3 = \"inn\"\r\n");
  // One entry matches by its key and the other by its value.
  EXPECT_EQ(env.FormatListing("Finished", 1),
            "/Finished/x = \"Running\"\r\n/SequenceStatus/map/intro = \"Finished\"\r\n");
  EXPECT_EQ(env.FormatListing("quote", 0), "quote = \"say \"hi\"\nnext\"\r\n");
  EXPECT_EQ(env.FormatListing("nothing", 0), "");
  EXPECT_EQ(env.FormatListing("empty", 0), "empty = \"\"\r\n");
  env.Erase("/Inn");
  EXPECT_EQ(env.FormatListing("/Inn", 0), "/Inns/ = \"root\"\r\n/Inns/3 = \"inn\"\r\n");
}

TEST_F(EnvironmentTest, ExactBytesAndRoundTrip) {
  env.WriteString("a", "xy");
  env.WriteString("/k", "");
  const std::string bytes = SaveBytes(env);
  // The count 2, then "/k" with an empty value, then "a" with "xy": 4 + (4 + 2) + (4 + 0) + (4 +
  // 1) + (4 + 2) = 25 bytes. "/k" comes first although it was written second, because entries are
  // saved in key order.
  const std::string expected("\x02\x00\x00\x00"
                             "\x02\x00\x00\x00/k"
                             "\x00\x00\x00\x00"
                             "\x01\x00\x00\x00"
                             "a"
                             "\x02\x00\x00\x00xy",
                             25);
  EXPECT_EQ(bytes, expected);
  CZNEnvironment back;
  // This entry has to vanish, since a load replaces the content and does not merge into it.
  back.WriteString("stale", "gone");
  uint32_t left = 99;
  ASSERT_EQ(LoadBytes(back, bytes, &left), nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(back.Entries(), env.Entries());
  EXPECT_EQ(back.FormatListing("/k", 0), "/k = \"\"\r\n") << "empty values are kept";
}

TEST_F(EnvironmentTest, BadStreams) {
  env.WriteString("key", "value");
  const std::string bytes = SaveBytes(env);
  // Every cut ends with the stream's error, never a crash.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZNEnvironment back;
    EXPECT_NE(LoadBytes(back, bytes.substr(0, n)), nullptr) << n;
  }
  // A huge count or length is refused before any allocation.
  CZNEnvironment back;
  // The count claims 2147483647 entries with no bytes behind it, so the count check refuses it.
  EXPECT_STREQ(LoadBytes(back, std::string("\xFF\xFF\xFF\x7F", 4)), "INVALIDFORMAT");
  // Here the count 1 passes, because exactly 8 bytes follow it; it is the key length that the
  // stream refuses.
  EXPECT_STREQ(LoadBytes(back, std::string("\x01\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 12)),
               "INVALIDFORMAT");
  // A key repeated in a file keeps the later value.
  const std::string twice("\x02\x00\x00\x00"
                          "\x01\x00\x00\x00k\x01\x00\x00\x00" "1"
                          "\x01\x00\x00\x00k\x01\x00\x00\x00" "2",
                          4 + 2 * 10);
  ASSERT_EQ(LoadBytes(back, twice), nullptr);
  EXPECT_EQ(back.FormatListing("", 0), "k = \"2\"\r\n");
}

TEST_F(EnvironmentTest, FilesThroughTheFileHooks) {
  TempDir dir;
  ScopedChdir cd(dir.Path());
  os::ForgetPathCache();
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  // An existing target makes the save take the route through the backup file.
  dir.Write("CurrentGame/env.42", "old");
  env.WriteString("/Player1/upgrade", "1");
  ASSERT_EQ(SaveEnvironmentFile(env, "CurrentGame/env.42"), nullptr);
  EXPECT_EQ(dir.Read("CurrentGame/env.42"), SaveBytes(env));
  EXPECT_FALSE(dir.Exists("CurrentGame/env.42.tmp"));
  CZNEnvironment back;
  // The path differs from the saved one in letter case and must still find the file.
  ASSERT_EQ(LoadEnvironmentFile(&back, "currentgame/ENV.42"), nullptr);
  EXPECT_EQ(back.Entries(), env.Entries());
  EXPECT_NE(LoadEnvironmentFile(&back, "CurrentGame/missing.42"), nullptr);
  // The failed load has emptied the store filled by the load before it.
  EXPECT_EQ(back.Count(), 0u);
  // Nine bytes are the count and 5 more, less than the 8 that one entry needs, so the count check
  // fails before any key is read.
  dir.Write("CurrentGame/cut.42", SaveBytes(env).substr(0, 9));
  EXPECT_STREQ(LoadEnvironmentFile(&back, "CurrentGame/cut.42"), "INVALIDFORMAT");
  FileMountTableFree();
}

TEST_F(EnvironmentTest, CrashReportListsTheStore) {
  CreateEnvironment();
  // DumpEnvironment reads g_environment, so the fixture's own store would not appear in the
  // report.
  g_environment->WriteString("/k", "v");
  CrashReportBegin();
  DumpEnvironment();
  EXPECT_EQ(std::string(CrashReportText()), "\r\n--------[ Script environment ]--------\r\n/k = \"v\"\r\n");
  DestroyEnvironment();
  EXPECT_EQ(g_environment, nullptr);
  CrashReportBegin();
}

TEST_F(EnvironmentTest, StartingEnvironmentOfAGameFolder) {
  TempDir dir;
  ScopedChdir cd(dir.Path());
  os::ForgetPathCache();
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  ASSERT_EQ(LoadStartingEnvironment(), nullptr) << "no file: an empty store";
  ASSERT_NE(g_environment, nullptr);
  EXPECT_EQ(g_environment->Count(), 0u);
  env.WriteString("/cvar1", "3");
  const std::string bytes = SaveBytes(env);
  dir.Write("CurrentGame/env.42", bytes);
  g_environment->WriteString("stale", "x");
  ASSERT_EQ(LoadStartingEnvironment(), nullptr);
  EXPECT_EQ(g_environment->Entries(), env.Entries());
  // The last byte is the one character of the value "3", so the count and the key still load and
  // the value's length then exceeds what is left.
  dir.Write("CurrentGame/env.42", bytes.substr(0, bytes.size() - 1));
  EXPECT_NE(LoadStartingEnvironment(), nullptr) << "a cut file ends the start";
  FreeGameScripts();
  EXPECT_EQ(g_environment, nullptr);
  FileMountTableFree();
}

}  // namespace
