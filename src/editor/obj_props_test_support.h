// Fixture of the object panel tests: the explorer panel fixture with the
// object panels' layouts, a map, the name registries, a script class tree
// ("Unit" with four inventory slots, "Soldier", "Chest" item holders) and
// units or holders made on demand.
#pragma once

#include <algorithm>
#include <vector>

#include "editor/obj_props.h"
#include "editor/obj_props_support.h"
#include "editor/panel_test_support.h"
#include "game/gameplay/item_type.h"
#include "game/hud/game_control_registry.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/item_holder.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "game/objects/unit.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "ui/button.h"
#include "ui/combo_box.h"

namespace objprops_test {

using objprops::Child;

// Unit, Chest and Settled create objects and pass them to Keep, which records each in three
// parallel vectors. A test may then delete an object itself or have the editor do it, and TearDown
// still frees just the objects that are left. The tests act through Open, Click and Choose, which
// flush the host so that queued messages are handled before the test looks at the result.
class ObjPropsTest : public paneltest::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // The layouts are copied into the test's own directory, and an empty read fails here with the
    // file's name rather than later as a panel without controls.
    for (const char* f : {"EditorIni/AdvObjProps.ini", "EditorIni/AdvGrpProps.ini", "EditorIni/AdvDeleteAll.ini",
                          "EditorIni/AdvItemHolder.ini", "EditorIni/AdvItemsLocator.ini", "EditorIni/AdvInnPos.ini"}) {
      const std::string bytes = paneltest::Source(f);
      ASSERT_FALSE(bytes.empty()) << f;
      dir.Write(f, bytes);
    }
    ResetHandles();
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    ASSERT_EQ(InitScriptHost(routines, 1, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    // This global and g_scRegistry below point at members of the fixture, so TearDown has to null
    // both before the fixture object goes away.
    g_scriptRegistry = &scripts;
    dir.Write("s/idle.vs", "// void, Obj this\n{ }\n");
    // The other unit and building classes below name Unit as parent, directly or through
    // BaseTownhall, and give no properties of their own. Chest has no parent and therefore repeats
    // the idle method and its properties.
    dir.Write("classes/unit.sc.xml",
              "<class id='Unit' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
              "<properties maxhealth='100' inventory_size='4'/></class>");
    dir.Write("classes/soldier.sc.xml", "<class id='Soldier' parent='Unit' cpp_class='CZNUnit'/>");
    dir.Write("classes/basetownhall.sc.xml", "<class id='BaseTownhall' parent='Unit' cpp_class='CZNTownHall'/>");
    dir.Write("classes/gaulhall.sc.xml", "<class id='GaulHall' parent='BaseTownhall' cpp_class='CZNTownHall'/>");
    dir.Write("classes/house.sc.xml", "<class id='House' parent='Unit' cpp_class='CZNBuilding'/>");
    dir.Write("classes/outpost.sc.xml", "<class id='Outpost' parent='Unit' cpp_class='CZNBuilding'/>");
    dir.Write("classes/inn.sc.xml", "<class id='Inn' parent='Unit' cpp_class='CZNTownHall'/>");
    dir.Write("classes/chest.sc.xml",
              "<class id='Chest' cpp_class='CZNItemHolder'><method sig='idle' vs='s/idle.vs'/>"
              "<properties maxhealth='10' inventory_size='4'/></class>");
    g_scRegistry = &classes;
    const char* loadErr = classes.LoadAll("classes");
    ASSERT_TRUE(loadErr == nullptr) << loadErr;
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    CreateNameRegistries();
    ResetObjPropsCascade();
    InstallObjectPanels();
  }
  void TearDown() override {
    CloseAllObjPropsFrames();
    CloseAllExplorerDlgs();
    DeleteEditorTreeItems();
    // Objects the editor deleted itself are gone from the handle table.
    for (size_t i = 0; i < objects.size(); ++i)
      if (GetObjectByHandle(handles[i]) == bases[i]) delete objects[i];
    // The loop above uses all three vectors by the same index, so nothing may be emptied before
    // it. GoogleTest builds a new fixture for each test, so the other two vectors start empty
    // again.
    objects.clear();
    DestroyAllQueries();
    StandardItemTypes()->Clear();
    // The global is cleared before the map is deleted, so that nothing reaches the freed map
    // through it.
    SetCurrentMap(nullptr);
    delete map;
    classes.Clear();
    g_scRegistry = nullptr;
    g_scriptRegistry = nullptr;
    SetExplorerBranchBuilder(kBranchNamedUnits, nullptr);
    SetExplorerBranchBuilder(kBranchGroups, nullptr);
    PanelTest::TearDown();
    // This has to stay after the object loop, which looks every kept handle up in the table to
    // decide what is left to delete.
    ResetHandles();
  }
  // Makes a "Soldier", not a plain "Unit"; the default health equals the maxhealth of 100 that the
  // parent class declares.
  CZNUnit* Unit(int32_t x, int32_t y, int32_t health = 100) {
    auto* u = new CZNUnit(classes.FindClass("Soldier"), nullptr);
    u->SetPos(x, y);
    u->health = health;
    Keep(u);
    return u;
  }
  CZNItemHolder* Chest(int32_t x, int32_t y) {
    auto* h = new CZNItemHolder(classes.FindClass("Chest"), nullptr);
    h->SetPos(TPoint{x, y}, true, true);
    Keep(h);
    return h;
  }
  // A building of the class in a new settlement of the map (which deletes
  // the settlement); the store holds up to 1000 gold and 500 food.
  CZNBuilding* Settled(const char* cls, int32_t maxpop) {
    auto* b = new CZNBuilding(classes.FindClass(cls), nullptr);
    b->SetPos(TPoint{2000, 2000}, true, true);
    Keep(b);
    const int32_t id = CZNSettlement::FirstFreeIndex(map);
    auto* st = new CZNSettlement(id, 0, classes.FindClass(cls), maxpop, 10, 5, 100, 200, 500, 1000);
    // The free index may lie just past the end of the vector: with 3 entries and id 3 the vector
    // grows to 4 before the slot is written.
    if (size_t(id) >= map->settlements.size()) map->settlements.resize(size_t(id) + 1);
    map->settlements[size_t(id)] = st;
    st->AddBuilding(b->handle);
    return b;
  }
  void LoadItemTypes(const char* xml) {
    dir.Write("data/items.xml", xml);
    ASSERT_EQ(StandardItemTypes()->Load("data/items.xml"), nullptr);
  }
  // The CHandleObject pointer is taken while the object is alive, so TearDown can compare it with
  // the table's entry without touching an object that may be gone. Comparing pointers, not just
  // looking for an entry, also covers a handle that has since gone to a different object.
  void Keep(CZNScriptObj* o) {
    objects.push_back(o);
    handles.push_back(o->handle);
    bases.push_back(o);
  }
  // The vectors keep their entries; the handle lookup in TearDown makes it skip the deleted
  // object.
  void Delete(CZNScriptObj* o) {
    delete o;
  }
  // Gives null in two cases: an error name from the call, which also fails the test, and a call
  // that succeeds without adding a frame, which does not, so a test can expect that no panel
  // opens. The parameter hides the member of the same name.
  CObjPropsDlg* Open(std::vector<uint16_t> handles, int32_t page = 1) {
    const size_t before = ObjPropsFrames().size();
    if (const char* err = OpenObjPropsDlg(handles, nullptr, page)) {
      ADD_FAILURE() << err;
      return nullptr;
    }
    host->Flush();
    if (ObjPropsFrames().size() == before) return nullptr;
    return ObjPropsFrames().back()->GetDlg();
  }
  // A fatal assertion in a helper leaves only the helper, so the test itself goes on after a
  // missing button.
  void Click(CUIDialog* dlg, uint32_t id) {
    ASSERT_TRUE(dlg->ClickButton(id)) << std::hex << id;
    host->Flush();
  }
  void Choose(CWindow* dlg, uint32_t id, int32_t row) {
    CUIComboBox* combo = Child<CUIComboBox>(dlg, id);
    ASSERT_NE(combo, nullptr) << std::hex << id;
    combo->SetCurSel(row, true);
    host->Flush();
  }
  // A missing button gives -1, which keeps it apart from an unchecked one.
  int32_t CheckOf(CWindow* dlg, uint32_t id) {
    CUIButton* b = Child<CUIButton>(dlg, id);
    return b ? b->GetCheck() : -1;
  }

  CZNMap* map = nullptr;
  CZNSCRegistry classes;
  CompiledScriptRegistry scripts;
  // Entry i of objects, handles and bases describes the same object; only Keep adds to them.
  std::vector<CZNScriptObj*> objects;
  std::vector<uint16_t> handles;
  std::vector<CHandleObject*> bases;
};

}  // namespace objprops_test
