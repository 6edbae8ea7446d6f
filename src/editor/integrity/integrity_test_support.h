// Test support (header only): a game folder on disk mounted as
// "CurrentGame/", the game's script host, a few script classes (a unit, a
// building), and a recorder of findings as "CODE SEVERITY +|. MESSAGE".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/integrity/adventure_integrity.h"
#include "editor/integrity/integrity_checks.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/item_type.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/script_api_registrations.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/mount_lines.h"
#include "testsupport/temp_dir.h"

namespace integrity_test {

// Findings arrive through a plain function pointer, so Add is static and `user` must point to the
// Recorder. A null code is written as "-"; message "x" with code BAD_NAME, severity 1 and
// uncounted becomes "BAD_NAME 1 . x".
struct Recorder {
  std::vector<std::string> lines;
  static void Add(const char* message, const char* code, int32_t severity, bool counted, void* user) {
    static_cast<Recorder*>(user)->lines.push_back(std::string(code ? code : "-") + " " + std::to_string(severity) +
                                                  " " + (counted ? "+" : ".") + " " + message);
  }
};

// SetUp builds the environment from the file mounts upwards and TearDown takes it apart. Much of
// this state is global, so a derived fixture must call this SetUp before its own work and this
// TearDown after it.
class IntegrityFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    dir.Write("game/game.xml", "<game><properties name=\"G\" start_map=\"m1\"/></game>");
    // The path is relative and resolves inside the temporary folder because `cd` has already made
    // that the working directory.
    ASSERT_EQ(MountTranslated("CurrentGame/", "game/"), nullptr);
    ASSERT_EQ(InitScriptHost(GetScriptApiRegistrations(), kScriptApiRoutineCount, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    g_scriptRegistry = new CompiledScriptRegistry();
    dir.Write("s/idle.vs", "// void, Obj this\n{ }\n");
    dir.Write("classes/unit.sc.xml",
              "<class id='Unit' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/></class>");
    dir.Write("classes/walker.sc.xml",
              "<class id='Walker' parent='Unit' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/></class>");
    dir.Write("classes/rock.sc.xml",
              "<class id='Rock' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/></class>");
    // The class files and the script they name are on disk by now, since LoadAll reads the folder
    // at once.
    g_scRegistry = new CZNSCRegistry();
    const char* err = g_scRegistry->LoadAll("classes");
    ASSERT_EQ(err, nullptr) << err;
    CreateEnvironment();
    // The name is global; clearing it keeps a map selected by an earlier test from becoming this
    // test's starting map.
    SetEditedMapName(std::string());
    // `run` shares `count` and `rec` with the driver tests, so a check called directly with it
    // reports to the same place.
    run.count = &count;
    run.report = Recorder::Add;
    run.user = &rec;
  }
  void TearDown() override {
    // Puts the default services back, undoing replacements such as a failing map selection.
    GetIntegrityEditorServices() = IntegrityEditorServices();
    ReleaseCurrentMap();
    FreeItemTypeLists();
    DestroyEnvironment();
    delete g_scRegistry;
    g_scRegistry = nullptr;
    delete g_scriptRegistry;
    g_scriptRegistry = nullptr;
    FreeScriptHost();
    FileMountTableFree();
    FileHooksReset();
  }
  // A map folder with its map.xml (map name) and objects file.
  void AddMap(const std::string& folder, const std::string& name, const std::string& objects) {
    // Names and objects are pasted into the XML as they are, so callers must pass well-formed
    // text.
    dir.Write("game/Maps/" + folder + "/map.xml", "<map name=\"" + name + "\"/>");
    if (!objects.empty()) dir.Write("game/Maps/" + folder + "/map.obj.xml", "<mapobject>" + objects + "</mapobject>");
  }
  // A failed ASSERT leaves only this helper; the calling test carries on.
  void Select(const std::string& folder) { ASSERT_EQ(SelectEditedMap(folder.c_str()), nullptr); }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(rec.lines);
    return out;
  }

  TempDir dir;
  // Must stay below `dir`: it is built from its path and, as the later member, is destroyed first.
  ScopedChdir cd{dir.Path()};
  Recorder rec;
  int32_t count = 0;
  IntegrityRun run;
};

}  // namespace integrity_test
