// Scripted sequences: declaration files, start order, statuses, RunSequence,
// the source built around a script, and the saved form.
#include "game/shell/sequences.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "game/map/map.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/name_registry.h"
#include "game/shell/script_api_registrations.h"
#include "game/map/scriptable.h"
#include "script/script_interpreter.h"
#include "game/scriptapi/object_types.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/hpfs_test_file.h"
#include "testsupport/temp_dir.h"

namespace {

// Builds a small game environment in a temporary directory: script host, script registry,
// environment and thread managers. Tests call Load, then advance scripts by running the sync
// manager, on which the sequences live.
class SequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterSequenceFunctions};
    ASSERT_EQ(InitScriptHost(routines, 2, nullptr), nullptr);
    g_scriptRegistry = new CompiledScriptRegistry();
    CreateEnvironment();
    ResetHandles();
    SetGameThreadManagers(&sync, &local, &real);
    dir.Write("s/a.vs", "int i;");
    dir.Write("s/b.vs", "");
    dir.Write("s/c.vs", "");
    dir.Write("s/e.vs", "");
    // Ids follow the declarations: A 0, B 1, C 2, D 3, and the second A uses up 4. D names a file
    // that does not exist and so stays uncompiled. The last prerequisite stands outside any
    // sequence and is skipped without failing the load.
    dir.Write("s/map.xml",
              "<sequences>"
              "<sequence name=\"A\" script=\"s/a.vs\"/>"
              "<sequence name=\"B\" script=\"s/b.vs\"><prerequisite sequencename=\"A\"/></sequence>"
              "<sequence name=\"C\" script=\"s/c.vs\" autorunallowed=\"no\"/>"
              "<sequence name=\"D\" script=\"s/missing.vs\"/>"
              "<sequence name=\"A\" script=\"s/b.vs\"/>"
              "<prerequisite sequencename=\"A\"/>"
              "</sequences>");
    // Read second, so E gets id 5. Its prerequisite Z is declared nowhere.
    dir.Write("s/game.xml",
              "<sequences><sequence name=\"E\" script=\"s/e.vs\">"
              "<prerequisite sequencename=\"Z\"/></sequence></sequences>");
  }
  void TearDown() override {
    // Goes first, because its destructor stops script threads and needs the thread managers and
    // script registry still in place.
    manager.reset();
    SetGameThreadManagers(nullptr, nullptr, nullptr);
    ResetHandles();
    DestroyEnvironment();
    delete g_scriptRegistry;
    g_scriptRegistry = nullptr;
    FreeScriptHost();
    FileMountTableFree();
    FileHooksReset();
  }
  void Load() {
    manager = std::make_unique<CZNSequenceManager>(&sync, "m1");
    EXPECT_EQ(manager->LoadSequenceFile("s/map.xml", true), nullptr);
    EXPECT_EQ(manager->LoadSequenceFile("s/game.xml", false), nullptr);
    manager->FinishLoading();
  }
  // Reads the stored text itself. GetStatus would report a missing value as waiting and hide the
  // difference.
  std::string Status(const char* name) {
    return g_environment->GetValue(std::string("/SequenceStatus/m1/") + name);
  }

  TempDir dir;
  // Declared after dir, so it is built once the directory exists and is undone before the
  // directory goes. Relative paths such as s/map.xml depend on it.
  ScopedChdir cd{dir.Path()};
  ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
  std::unique_ptr<CZNSequenceManager> manager;
};

// Follows the statuses from unwritten, through the first pass, to the end of A and requests by
// name.
TEST_F(SequenceTest, StartOrderStatusesAndRunSequence) {
  Load();
  EXPECT_EQ(manager->GetMaxScripts(), 6);  // five map entries (one a duplicate) and E
  ASSERT_NE(manager->Find("A"), nullptr);
  EXPECT_EQ(manager->Find("A")->id, 0);
  EXPECT_EQ(manager->Find("E")->id, 5);
  EXPECT_EQ(manager->Find("E")->local, 0);
  EXPECT_EQ(manager->Find("A")->local, 1);
  // Loading alone writes no status, so even the waiting test is false until RunPendingSequences
  // has run.
  EXPECT_FALSE(manager->HasStatusText("A", "Waiting"));  // never written
  manager->RunPendingSequences();
  EXPECT_EQ(Status("A"), "Running");
  // E runs although Z is unknown, while B waits because A exists and has not finished.
  EXPECT_EQ(Status("E"), "Running");
  EXPECT_EQ(Status("B"), "Waiting");
  EXPECT_EQ(Status("C"), "Waiting");
  // D has no compiled script, so the pass finishes it without a thread.
  EXPECT_EQ(Status("D"), "Finished");
  EXPECT_NE(manager->StatusDump().find("'D' finished."), std::string::npos);
  EXPECT_NE(manager->StatusDump().find("'C' waiting."), std::string::npos);
  // A's script ends at its first slice: B starts, and its empty script ends
  // in the same walk.
  sync.RunUntil(1);
  EXPECT_EQ(Status("A"), "Finished");
  EXPECT_EQ(Status("B"), "Finished");
  // C is excluded from automatic starts, but a request by name does not look at that flag.
  EXPECT_EQ(manager->RunSequenceByName("C"), 1);
  EXPECT_EQ(Status("C"), "Running");
  EXPECT_EQ(manager->RunSequenceByName("C"), 0);  // already running
  EXPECT_EQ(manager->RunSequenceByName("Nope"), 0);
  // Uncompiled, so the call returns 0 and writes Finished again.
  EXPECT_EQ(manager->RunSequenceByName("D"), 0);
  EXPECT_TRUE(manager->HasStatusText("D", "Finished"));
}

// The editor writes values through the attribute escaping; the manager
// reads them back unescaped.
TEST_F(SequenceTest, EscapedValuesAreUnescaped) {
  dir.Write("s/odd name.vs", "");
  dir.Write("s/esc.xml",
            "<sequences>"
            "<sequence name=\"Q\\'x\\'\" script=\"s/odd name.vs\"/>"
            "<sequence name=\"R\" script=\"s/b.vs\"><prerequisite sequencename=\"Q\\'x\\'\"/></sequence>"
            "</sequences>");
  manager = std::make_unique<CZNSequenceManager>(&sync, "m1");
  ASSERT_EQ(manager->LoadSequenceFile("s/esc.xml", true), nullptr);
  manager->FinishLoading();
  ASSERT_NE(manager->Find("Q\"x\""), nullptr);
  EXPECT_EQ(manager->Find("Q\"x\"")->compiled, 1) << "its script path was unescaped and read";
  ASSERT_NE(manager->Find("R"), nullptr);
  EXPECT_EQ(manager->Find("R")->prerequisites, std::vector<std::string>{"Q\"x\""});
}

TEST_F(SequenceTest, DuplicateNamesAndUnknownPrerequisitesAreLogged) {
  // Opened before Load, because the duplicate is reported while reading and the unknown
  // prerequisite only when sequences start.
  ASSERT_EQ(GetLog()->Open("log.txt"), nullptr);
  Load();
  manager->RunPendingSequences();
  // Closed before the file is read back.
  GetLog()->Close();
  DeleteLog();
  const std::string log = dir.Read("log.txt");
  EXPECT_NE(log.find("A duplicate sequence name"), std::string::npos) << log;
  EXPECT_NE(log.find("Z sequence not found"), std::string::npos) << log;
  // The first "A" keeps the name; E ran all the same.
  EXPECT_EQ(manager->Find("A")->id, 0);
  EXPECT_EQ(Status("E"), "Running");
}

TEST_F(SequenceTest, ScriptFunctionsOfTheRunningMap) {
  Load();
  manager->RunPendingSequences();
  auto* map = new CZNMap(4096, 4096);
  SetCurrentMap(map);
  // The script functions find the manager through the current map. release() leaves the fixture's
  // pointer empty, so TearDown has nothing of its own to destroy here.
  map->sequences = manager.release();
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(
                "t", "{ if (IsWaiting(\"C\") && !IsRunning(\"C\")) RunSequence(\"C\"); }", "void", true),
            nullptr);
  // IsWaiting is true only because the earlier pass wrote "Waiting" for C; the script then starts
  // it through RunSequence.
  ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("t", {}), nullptr);
  EXPECT_EQ(Status("C"), "Running");
  // The unknown name consists of format directives, so this would go wrong if the error text were
  // ever used as a format.
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("u", "{ RunSequence(\"%s%n\"); }", "void", true),
            nullptr);
  EXPECT_EQ(g_scriptRegistry->RunScriptVarargs("u", {}), nullptr);  // reported, not fatal
  delete map;
}

// In the second case the repeated Hero and the group Hero collapse into one object declaration,
// and "9lives" and "a b" are left out.
TEST_F(SequenceTest, SourceDeclaresEachNameOnce) {
  EXPECT_EQ(BuildSequenceSource({"Hero"}, {"Guards"}, "x=1;"),
            "{NamedObj Hero;Query Guards;Hero=GetNamedObj(\"Hero\");Guards=Group(\"Guards\");x=1;\n}");
  // A name in two registries, and names that are no identifiers.
  EXPECT_EQ(BuildSequenceSource({"Hero", "Hero", "9lives", "a b"}, {"Hero"}, ""),
            "{NamedObj Hero;Hero=GetNamedObj(\"Hero\");\n}");
}

// Covers the empty text, digits in first and later positions, a lone underscore, and a letter
// outside ASCII given as two bytes.
TEST(SequenceIdentifier, AcceptsOnlyAsciiScriptNames) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {{"", false},     {"_", true},      {"a1", true},      {"1a", false},    {"a b", false},
               {"\xC3\xA9", false}, {"Guard_2", true}, {"Z", true},       {"a-b", false},   {"_9", true}};
  for (const auto& c : cases) EXPECT_EQ(IsValidIdentifier(c.text), c.valid) << "'" << c.text << "'";
}

// The environment and script registry stay alive between saving and loading, so the statuses are
// still there and only the manager's own data has to come back from the stream.
TEST_F(SequenceTest, SavedFormRestoresSequencesAndCode) {
  Load();
  manager->RunPendingSequences();
  CTestMemFile file;
  {
    CZNPersistStreamSave save;
    save.Attach(&file, false);
    manager->Persist(&save);
    save.Close();
  }
  // Taken before the manager is destroyed, since that stops the threads the dump reports as
  // running.
  const std::string dump = manager->StatusDump();
  manager.reset();
  ResetHandles();
  file.Seek(0, 0);
  auto loaded = std::make_unique<CZNSequenceManager>();
  CZNPersistStreamLoad load;
  load.Attach(&file, false);
  ASSERT_NO_THROW(loaded->Persist(&load));
  // The saved counter includes the id used up by the duplicate, so it is 6 with five sequences.
  EXPECT_EQ(loaded->GetNextId(), 6);
  ASSERT_NE(loaded->Find("B"), nullptr);
  EXPECT_EQ(loaded->Find("B")->prerequisites, std::vector<std::string>{"A"});
  // Equal only if names, ids, map name and running threads all came back; a lost thread would show
  // as ERROR.
  EXPECT_EQ(loaded->StatusDump(), dump);
  // Handed to the fixture so that TearDown destroys it ahead of the thread managers.
  manager = std::move(loaded);
  // A runs on from the save and B follows it.
  sync.RunUntil(1);
  EXPECT_EQ(Status("A"), "Finished");
  EXPECT_EQ(Status("B"), "Finished");
}

TEST_F(SequenceTest, DamagedSavedFormIsRefused) {
  Load();
  CTestMemFile file;
  {
    CZNPersistStreamSave save;
    save.Attach(&file, false);
    manager->Persist(&save);
    save.Close();
  }
  // A count far beyond the bytes left.
  std::string bytes = file.Bytes();
  // The saved key of the first sequence: a four-byte length of 1, lowest byte first, then "A". The
  // explicit size keeps the zero bytes, at which a plain C string would end.
  const std::string key = std::string("\x01\x00\x00\x00", 4) + "A";
  size_t at = bytes.find(key);
  ASSERT_NE(at, std::string::npos);
  // The four bytes before the key are the sequence count. Setting the lowest and highest turns 5
  // into 0x7F00007F, over two thousand million, which the count check must refuse before anything
  // is read.
  bytes[at - 4] = '\x7F';
  bytes[at - 1] = '\x7F';
  CTestMemFile bad(bytes);
  CZNSequenceManager loaded;
  CZNPersistStreamLoad load;
  load.Attach(&bad, false);
  EXPECT_THROW(loaded.Persist(&load), CZNPersistException);
}

}  // namespace

namespace {

TEST_F(SequenceTest, ThreadsRunInTheRootContextAndShowTheirLine) {
  // The Sleep keeps A alive after its first slice, so there is still a thread with a line to show.
  dir.Write("s/a.vs", "int i;\ni = 1;\nSleep(1000);\ni = 2;\n");
  Load();
  manager->RunPendingSequences();
  const CZNSequence* a = manager->Find("A");
  ASSERT_NE(a, nullptr);
  ScriptThreadRecord* thread = manager->GetScriptThread(a->id);
  ASSERT_NE(thread, nullptr);
  ASSERT_NE(thread->interpreter, nullptr);
  ASSERT_NE(thread->interpreter->GetContext(), nullptr);
  // Start sets this context, against which the script's environment keys are resolved.
  EXPECT_STREQ(thread->interpreter->GetContext(), "/");
  sync.RunUntil(1);
  const std::string dump = manager->StatusDump();
  EXPECT_NE(dump.find("'A' running. [Line " + std::to_string(thread->interpreter->GetSrcLine()) + "]"),
            std::string::npos)
      << dump;
  // Rules out the 0 that StatusDump prints when there is no interpreter.
  EXPECT_GT(thread->interpreter->GetSrcLine(), 0) << dump;
}

TEST_F(SequenceTest, SourcesDeclareTheRegisteredNames) {
  // The game's whole host: the declarations use its types and functions.
  FreeScriptHost();
  ASSERT_EQ(InitScriptHost(GetScriptApiRegistrations(), kScriptApiRoutineCount, nullptr), nullptr);
  // The names must exist before Load, because Compile reads the registries while the file is being
  // parsed.
  CreateNameRegistries();
  dir.Write("s/a.vs", "Sleep(1);");
  ASSERT_NE(FindOrCreateNamedObject("Leader"), nullptr);
  ASSERT_NE(FindOrCreateGroup("Guards"), nullptr);
  Load();
  const CZNSequence* a = manager->Find("A");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->compiled);
  // The object comes before the group in both the declarations and the assignments, and the
  // script's text follows unchanged.
  EXPECT_EQ(a->source, "{NamedObj Leader;Query Guards;Leader=GetNamedObj(\"Leader\");Guards=Group(\"Guards\");Sleep(1);\n}");
  manager.reset();
  DestroyAllQueries();
}

}  // namespace
