// Fuzz entry: random events on the editor's object panels over eight units
// and an item holder. Each input byte pair is one step: open a properties
// dialog over a subset of the units (on a page), type a text into one of its
// fields, click one of its buttons, choose a row of one of its boxes, delete
// an object, close a frame, make or delete groups, edit the holder's slots
// through its panel, edit an item type through its panel (type, customize,
// restore, delete, compile), rename or empty a group through its panel, or
// run the apply ticks. After every step each unit
// holds at most its four items, each of them naming the unit as owner; no
// step may crash or touch freed memory.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/edit_game.h"
#include "editor/groups_panel.h"
#include "editor/item_holders.h"
#include "editor/item_types_panel.h"
#include "editor/obj_props.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/hud/game_control_registry.h"
#include "game/map/map.h"
#include "game/objects/item_holder.h"
#include "game/objects/unit.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/game_loop.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "text/abcf_font.h"
#include "text/font.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"

namespace {

// Builds the one font that the layouts name, so no font file is needed. Characters 0x20 to 0x7E
// share one box glyph, and the default '?' lies in that range, so it has a glyph too. Other
// characters in the typed texts have none.
std::vector<uint8_t> BoxFont() {
  AbcfFontSource src;
  src.defaultChar = '?';
  AbcfFaceSource face;
  face.key1 = 12;
  face.key2 = 400;
  face.metrics[0] = 10;
  face.metrics[4] = 2;
  for (uint32_t c = 0x20; c < 0x7F; ++c) {
    AbcfGlyphSource g;
    g.code = c;
    g.a = 0, g.b = 8, g.c = 0;
    g.left = 1, g.right = 6, g.top = 1, g.bottom = 10;
    // One level per pixel of the box, both ends counted: columns 1 to 6 times rows 1 to 10 is 60.
    // Change the count together with the four bounds.
    g.levels.assign(60, 7);
    face.glyphs.push_back(g);
  }
  src.faces.push_back(face);
  std::vector<uint8_t> bytes;
  if (BuildABCFontData(src, &bytes)) std::abort();
  return bytes;
}

// The controls the panels look up, laid out plainly; one section per kind.
std::string Layouts() {
  // Templates by control kind: F a text field, N a number field, C a combo box, L a list, T a bare
  // control. The sections built below take one by its letter and add an id and a rectangle.
  const std::string common =
      "[F]\nType=EditW\nFont=fonts/f.apf\nWidth=100\nBufSize=511\nText=\n\n"
      "[N]\nType=EditW\nFont=fonts/f.apf\nWidth=100\nStyle=NUMBER\nBufSize=64\nText=\n\n"
      "[C]\nType=Combobox\nFont=fonts/f.apf\nButtonImage=interface/thumb.bmp, 0, 0\n"
      "ScrollUpImage=interface/thumb.bmp, 0, 0\nScrollDownImage=interface/thumb.bmp, 0, 0\n"
      "ScrollBack=interface/thumb.bmp\nThumbImage=interface/thumb.bmp, 0, 0\n\n"
      "[L]\nType=List\nFont=fonts/f.apf\nStyle=SINGLE, ROWS\n\n"
      "[T]\nType=Control\n\n";
  struct Ctl {
    const char* tmpl;
    uint32_t id;
    const char* extra;
  };
  // Ids that kFields and kCombos name must be listed here with a fitting template, or the lookup
  // finds no control and the step does nothing.
  const Ctl controls[] = {
      {"T", 0x30001, ""}, {"T", 0x30002, ""}, {"T", 0x30003, ""}, {"T", 0x30004, ""}, {"T", 0x30005, ""},
      {"T", 0x30006, ""}, {"T", 0x30007, ""}, {"L", 0x1000002, ""}, {"C", 0x1000004, ""}, {"F", 0x1000007, ""},
      {"N", 0x100000A, ""}, {"F", 0x1000033, ""}, {"C", 0x2000001, "Style=EDIT\n"}, {"L", 0x2000004, ""},
      {"F", 0x3000003, ""}, {"N", 0x3000008, ""}, {"N", 0x3000011, ""}, {"N", 0x3000014, ""},
      {"N", 0x4000003, ""}, {"N", 0x400000B, ""}, {"N", 0x400001B, ""}, {"F", 0x5000003, ""},
      {"C", 0x500000C, ""}, {"C", 0x6000001, ""}, {"C", 0x6000002, ""}, {"C", 0x6000003, ""},
      {"C", 0x6000004, ""}, {"L", 0x7000002, ""}};
  std::string objects, sections;
  int n = 0;
  // Each entry becomes a line in the objects list and a section of the same name, K0 to K27. They
  // lie in a grid of four columns: entry 5 (0x30006) is in column 1 of row 1, so at x 114, y 26.
  for (const Ctl& c : controls) {
    const std::string name = "K" + std::to_string(n);
    objects += name + "=\n";
    char rect[64];
    std::snprintf(rect, sizeof rect, "RectWH=%d, %d, 100, 18\n", 4 + (n % 4) * 110, 4 + (n / 4) * 22);
    // The id goes through snprintf because std::to_string would write decimal digits after the
    // "0x".
    sections += "[" + name + "]\nTemplate=" + c.tmpl + "\nId=0x" + [](uint32_t v) {
      char b[16];
      std::snprintf(b, sizeof b, "%X", v);
      return std::string(b);
    }(c.id) + "\n" + rect + c.extra + "\n";
    ++n;
  }
  std::string out = "[AdvObjPropsParent]\nType=Dialog\nRectWH=0, 0, 480, 300\n\n[AdvObjPropsParent Objects]\nP=\n\n"
                    "[P]\nType=Control\nId=0x1007F\nRectWH=0, 0, 470, 290\n\n";
  // The four dialogs list the same objects, so one set of K sections serves whichever of them a
  // selection of objects opens.
  for (const char* s : {"AdvUnitProps", "AdvMultipleUnitsProps", "AdvBuildingProps", "AdvWagonProps"})
    out += std::string("[") + s + "]\nType=Dialog\nRectWH=0, 0, 460, 280\n\n[" + s + " Objects]\n" + objects + "\n";
  return out + common + sections;
}

// Layout of the holder's panel: two text fields and four combo boxes, as many boxes as the Chest
// class has inventory slots. Case 7 of the fuzz loop finds the boxes by id.
std::string HolderLayout() {
  std::string out = "[AdvItemHolder]\nType=Dialog\nRectWH=0, 0, 460, 280\n\n[AdvItemHolder Objects]\n";
  for (int i = 0; i < 6; ++i) out += "H" + std::to_string(i) + "=\n";
  out += "\n[H0]\nType=EditW\nFont=fonts/f.apf\nId=0x5002\nRectWH=0, 0, 100, 18\nWidth=100\nBufSize=255\nText=\n\n";
  out += "[H1]\nType=EditW\nFont=fonts/f.apf\nId=0x5003\nRectWH=0, 20, 100, 18\nWidth=100\nBufSize=64\nText=\n\n";
  // The decimal 5004 + i is written after "0x", so the ids read as 0x5004 to 0x5007. This holds
  // while the last digit doesn't carry: a seventh box would get 0x5010, not 0x500A.
  for (int i = 0; i < 4; ++i)
    out += "[H" + std::to_string(i + 2) + "]\nType=Combobox\nFont=fonts/f.apf\nId=0x" + std::to_string(5004 + i) +
           "\nRectWH=0, " + std::to_string(40 + 20 * i) +
           ", 100, 18\nButtonImage=interface/thumb.bmp, 0, 0\nScrollUpImage=interface/thumb.bmp, 0, 0\n"
           "ScrollDownImage=interface/thumb.bmp, 0, 0\nScrollBack=interface/thumb.bmp\n"
           "ThumbImage=interface/thumb.bmp, 0, 0\n\n";
  return out;
}

// Case 8 of the fuzz loop types into A, B and C by their ids, and C is multiline because it takes
// the script texts. D and E are text controls that the loop never addresses itself.
std::string ItemsLayout() {
  return "[AdvItems]\nType=Dialog\nRectWH=0, 0, 460, 280\n\n[AdvItems Objects]\nA=\nB=\nC=\nD=\nE=\n\n"
         "[A]\nType=EditW\nFont=fonts/f.apf\nId=0x1000600\nRectWH=0, 0, 100, 18\nWidth=100\nBufSize=64\nText=\n\n"
         "[B]\nType=EditW\nFont=fonts/f.apf\nStyle=NUMBER\nId=0x2000608\nRectWH=0, 20, 100, 18\nWidth=100\n"
         "BufSize=64\nText=\n\n"
         "[C]\nType=EditW\nFont=fonts/f.apf\nStyle=MULTILINE\nId=0x3000805\nRectWH=0, 40, 300, 100\nWidth=300\n"
         "BufSize=2048\nText=\n\n"
         "[D]\nType=TextW\nFont=fonts/f.apf\nId=0x300080C\nRectWH=0, 150, 300, 18\nWidth=300\nText=\n\n"
         "[E]\nType=TextW\nFont=fonts/f.apf\nId=0x3000901\nRectWH=0, 170, 100, 18\nWidth=100\nText=\n";
}

// Case 9 of the fuzz loop types the group's name into control 0x1, so that id must stay the same
// in both places.
std::string GroupLayout() {
  return "[AdvGrpProps]\nType=Dialog\nRectWH=0, 0, 460, 280\n\n[AdvGrpProps Objects]\nA=\nB=\nC=\n\n"
         "[A]\nType=EditW\nFont=fonts/f.apf\nId=0x1\nRectWH=0, 0, 100, 18\nWidth=100\nBufSize=127\nText=\n\n"
         "[B]\nType=List\nFont=fonts/f.apf\nStyle=SINGLE, ROWS\nId=0x3\nRectWH=0, 20, 300, 100\n\n"
         "[C]\nType=TextW\nFont=fonts/f.apf\nId=0x301\nRectWH=0, 130, 200, 18\nWidth=200\nText=\n";
}

// Script texts for the item type panel: an empty block, an assignment without a value, a method
// call and no text. The second can't parse, so compiling is also tried on bad input.
const char* const kScripts[] = {"{ }", "{\n  int x;\n  x = ;\n}", "{ owner.Foo(); }", ""};

// Process-wide state, built on the first input and kept for the rest: scratch folder, script host,
// class and item types, headless desktop and editor game. What an input creates on top of it must
// be removed at that input's end.
struct World {
  World() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dm_fuzz_objpanels_XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_fuzz_objpanels";
    // Also creates the scratch folder itself when mkdtemp failed and the fixed name is used. The
    // folders must exist before Write, which doesn't report a file it couldn't open.
    for (const char* d : {"fonts", "interface", "EditorIni", "classes", "s", "data"}) fs::create_directories(folder / d);
    // Later paths such as "classes" and "interface/thumb.bmp" are relative, so the working folder
    // has to change before they are used.
    fs::current_path(folder);
    const std::vector<uint8_t> font = BoxFont();
    Write("fonts/f.apf", std::string(font.begin(), font.end()));
    Write("EditorIni/AdvObjProps.ini", Layouts());
    Write("EditorIni/AdvItemHolder.ini", HolderLayout());
    Write("EditorIni/AdvItems.ini", ItemsLayout());
    Write("EditorIni/AdvGrpProps.ini", GroupLayout());
    Write("s/idle.vs", "// void, Obj this\n{ }\n");
    // Both classes set inventory_size to 4, the limit that CheckInventories tests. Change them
    // together.
    Write("classes/unit.sc.xml", "<class id='Unit' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
                                 "<properties maxhealth='100' inventory_size='4'/></class>");
    Write("classes/chest.sc.xml", "<class id='Chest' cpp_class='CZNItemHolder'><method sig='idle' vs='s/idle.vs'/>"
                                  "<properties maxhealth='10' inventory_size='4'/></class>");
    Write("data/items.xml", "<items><item id='whetstone' usecount='3'/><item id='flask' usecount='2'/></items>");
    FileMountTableInit(8);
    MountWin32FileService();
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    // The combo boxes in the layouts use this one picture for their buttons, scroll arrows and
    // thumb.
    CBitmap thumb;
    if (thumb.Create(16, 16, PIXEL_TYPE_555, nullptr, 1, 0)) std::abort();
    SaveBitmapFile("interface/thumb.bmp", &thumb, -1);
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    // A nonzero result means failure, and the signatures are parsed only once the script host is
    // up.
    if (InitScriptHost(routines, 1, nullptr) || ParseRunnerSignatures()) std::abort();
    // The global registries are set before the classes load, so code that reaches them through the
    // globals during loading finds this world's members.
    g_scriptRegistry = &scripts;
    g_scRegistry = &classes;
    if (classes.LoadAll("classes")) std::abort();
    StandardItemTypes()->Load("data/items.xml");
    host = new CUIHeadlessHost(1024, 768);
    SetAppDesktop(host->Desktop());
    game = new CZNEditGame();
    g_shell.game = game;
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(folder / name, std::ios::binary);
    out << bytes;
  }
  std::filesystem::path folder;
  CUIHeadlessHost* host = nullptr;
  CZNEditGame* game = nullptr;
  // Units and the chest are constructed from classes found here, so the registry has to outlive
  // every input's objects. Being a member of the static world, it does.
  CZNSCRegistry classes;
  CompiledScriptRegistry scripts;
};

// Texts for names, numbers and paths alike: empty, padded, negative, large, not a number, a path
// leading out of the folder, and 999999999999, which doesn't fit in 32 bits. The same table also
// supplies group names.
const char* const kTexts[] = {"", "Alda", "  \xE3\x80\x80 Bryn", "50", "-7", "20000", "0", "3",
                              "../outside.bmp", "abc", "999999999999", "g1", "\xE3\x80\x80"};
const uint32_t kFields[] = {0x1000007, 0x100000A, 0x1000033, 0x3000003, 0x3000008, 0x3000011,
                            0x3000014, 0x4000003, 0x400000B, 0x400001B, 0x5000003, 0x2000001};
// Ids sent as notifications, not looked up as controls, so most of them need no entry in Layouts.
const uint32_t kClicks[] = {0x100000C, 0x100000D, 0x1000037, 0x1000036, 0x2000002, 0x2000005, 0x4000006,
                            0x4000008, 0x400000A, 0x400001F, 0x4000021, 0x4020021, 0x4020022, 0x7000003,
                            0x7000004, 0x30002, 0x30006};
const uint32_t kCombos[] = {0x1000004, 0x2000001, 0x500000C, 0x6000001, 0x6000002, 0x6000003, 0x6000004};

// The dialog of the last frame in the list, or null when no frame is open. The loop asks again at
// each step, since the step before may have closed the frame.
CObjPropsDlg* FrontDialog() {
  return ObjPropsFrames().empty() ? nullptr : ObjPropsFrames().back()->GetDlg();
}

// For a combo box this gives its inner edit, because SetText in case 1 needs a text control. Of
// the ids in kFields, that concerns 0x2000001.
CWindow* FieldOf(CWindow* dlg, uint32_t id) {
  CWindow* w = dlg->FindChild(static_cast<int32_t>(id));
  if (auto* combo = KindOf<CUIComboBox>(w)) return combo->GetEdit();
  return w;
}

// Takes handles, not pointers, because steps delete objects: a handle that no longer leads to a
// script object is skipped. The chest is checked by the same rule as the units.
void CheckInventories(const std::vector<uint16_t>& handles) {
  for (uint16_t h : handles) {
    auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (!o) continue;
    if (o->GetItemCount() > 4) std::abort();
    for (int32_t i = 0; i < o->GetItemCount(); ++i)
      if (!o->GetItem(uint32_t(i)) || o->GetItem(uint32_t(i))->owner != o) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  // At two bytes a step, this bounds an input to 200 steps.
  if (size > 400) return 0;
  ResetHandles();
  CreateNameRegistries();
  auto* map = new CZNMap(4096, 4096);
  SetCurrentMap(map);
  std::vector<uint16_t> handles;
  // Units 0 to 7 stand in a row from x 100 to 380, with a whetstone for even numbers and a flask
  // for odd ones.
  for (int i = 0; i < 8; ++i) {
    auto* u = new CZNUnit(world.classes.FindClass("Unit"), nullptr);
    u->SetPos(100 + 40 * i, 200);
    if (CZNItem* item = CreateItemByType(i % 2 ? "flask" : "whetstone"))
      if (!u->AddItem(item)) delete item;
    handles.push_back(u->handle);
  }
  auto* chest = new CZNItemHolder(world.classes.FindClass("Chest"), nullptr);
  chest->SetPos(TPoint{600, 600}, true, true);
  // The chest is entry 8, after the units at 0 to 7. Cases 0 and 7 rely on that position, so
  // entries stay in place even after their objects are deleted.
  handles.push_back(chest->handle);
  // The holder's panel gets a host of its own, made when case 7 first needs it, while the type and
  // group panels share panelHost. The end of the input deletes just the hosts and relies on them
  // to take their panels along.
  CUITemplateDlg* holderHost = nullptr;
  CUIAdvItemHolderPanel* holderPanel = nullptr;
  auto* panelHost = new CUITemplateDlg(world.host->Desktop());
  CUIAdvItemTypePanel* typePanel = nullptr;
  CUIAdvGroupPanel* groupPanel = nullptr;
  for (size_t n = 0; n + 1 < size; n += 2) {
    const uint8_t op = data[n] % 11, arg = data[n + 1];
    CObjPropsDlg* dlg = FrontDialog();
    switch (op) {
      case 0: {
        std::vector<uint16_t> chosen;
        // Each bit of the argument picks a unit: 0x05 selects units 0 and 2. Handles of units
        // already deleted are passed on as they are.
        for (int i = 0; i < 8; ++i)
          if (arg & (1 << i)) chosen.push_back(handles[size_t(i)]);
        if (chosen.empty()) chosen.push_back(handles[8]);  // the holder: no section
        // The page runs from 1 to 7. It comes from the operation byte, whose remainder by 11 is
        // already used: 22 is operation 0 with 22 / 9 = 2, so page 3.
        OpenObjPropsDlg(chosen, nullptr, 1 + data[n] / 9 % 7);
        break;
      }
      case 1:
        if (dlg)
          if (auto* field = KindOf<CUITextW>(FieldOf(dlg, kFields[arg % std::size(kFields)])))
            field->SetText(kTexts[(arg / 16) % std::size(kTexts)], true);
        break;
      case 2:
        if (dlg) {
          // The click is delivered as the notification a button would send, straight to the
          // dialog.
          HeapMessage msg;
          msg.id = kUiMsgNotify;
          msg.param1 = kClicks[arg % std::size(kClicks)];
          dlg->OnMessage(&msg);
        }
        break;
      case 3:
        if (dlg)
          if (auto* combo = KindOf<CUIComboBox>(dlg->FindChild(static_cast<int32_t>(kCombos[arg % std::size(kCombos)]))))
            combo->SetCurSel(int32_t(arg / 8) % 20 - 1, true);
        break;
      case 4:
        // Frames and panels over the object stay open, so the following steps run them against an
        // object that is gone.
        if (auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(handles[arg % handles.size()]))) delete o;
        break;
      case 5:
        if (!ObjPropsFrames().empty()) delete ObjPropsFrames()[arg % ObjPropsFrames().size()];
        break;
      case 6:
        if (arg & 1) {
          CreateNamedGroup(kTexts[(arg / 2) % std::size(kTexts)]);
        } else {
          // A group panel never outlives its group.
          delete groupPanel;
          groupPanel = nullptr;
          DeleteAllGroups(nullptr);
        }
        break;
      case 7:
        // The first such step only builds the panel, and only while the chest exists. Later ones
        // edit it: argument 0x86 picks box 0x5006, row 1, and its top bit applies the edit at
        // once.
        if (!holderHost && KindOf<CZNItemHolder>(GetObjectByHandle(handles[8]))) {
          holderHost = new CUITemplateDlg(world.host->Desktop());
          holderPanel = new CUIAdvItemHolderPanel(holderHost, nullptr, handles[8]);
          if (!holderPanel->LoadLayout("EditorIni/AdvItemHolder.ini", nullptr, nullptr, GameControlRegistry))
            holderPanel->OnCreate();
        } else if (holderPanel) {
          if (auto* combo = KindOf<CUIComboBox>(holderPanel->FindChild(0x5004 + arg % 4)))
            combo->SetCurSel(arg / 4 % 4, true);
          if (arg & 0x80) holderPanel->ApplyNow();
        }
        break;
      case 8: {
        // An item type panel: over a standard type, the custom type of the
        // number, or the new entry; then one edit or button.
        if (!typePanel || (arg & 0xC0) == 0xC0) {
          delete typePanel;
          // The kind is 0, 1 or 2, and kind 2, the new entry, goes with number 0. Argument 196
          // gives kind 1 and number 2.
          const int32_t kind = arg % 3;
          typePanel = new CUIAdvItemTypePanel(panelHost, nullptr, kind == 2 ? 0 : 1 + arg / 3 % 2, kind);
          if (!typePanel->LoadLayout("EditorIni/AdvItems.ini", nullptr, nullptr, GameControlRegistry)) typePanel->OnCreate();
          break;
        }
        // Reached with arguments below 0xC0. The remainder picks the action and the quotient the
        // text: 14 compiles script 14 / 6 = 2, the method call.
        switch (arg % 6) {
          case 0:
            if (auto* t = KindOf<CUITextW>(typePanel->FindChild(0x1000600))) t->SetText(kTexts[arg / 6 % std::size(kTexts)], true);
            break;
          case 1:
            if (auto* t = KindOf<CUITextW>(typePanel->FindChild(0x2000608))) t->SetText(kTexts[arg / 6 % std::size(kTexts)], true);
            break;
          case 2:
            if (auto* t = KindOf<CUITextW>(typePanel->FindChild(0x3000805))) t->SetText(kScripts[arg / 6 % std::size(kScripts)], true);
            typePanel->CompileItemScript();
            break;
          case 3: typePanel->RestoreStandardItemType(); break;
          case 4:
            typePanel->DeleteItemType();
            // The panel of a deleted type edits nothing more.
            delete typePanel;
            typePanel = nullptr;
            break;
          default: typePanel->CustomizeItemType(); break;
        }
        break;
      }
      case 9: {
        // A group panel over the first group of the registry (or none).
        NameRegistry* groups = GetGroupsRegistry();
        // Null when there is no registry or it is empty, and the panel is then built without a
        // group.
        CZNGroupQuery* first = groups && !groups->Empty() ? KindOf<CZNGroupQuery>(groups->Entries()[0].second) : nullptr;
        if (!groupPanel || (arg & 0x80)) {
          delete groupPanel;
          groupPanel = new CUIAdvGroupPanel(panelHost, nullptr, first);
          if (!groupPanel->LoadLayout("EditorIni/AdvGrpProps.ini", nullptr, nullptr, GameControlRegistry)) groupPanel->OnCreate();
        } else if (groupPanel->GetGroup() && groupPanel->GetGroup() != first && !(groups && groups->HasValue(groupPanel->GetGroup()))) {
          // Its group went with a delete-all: the panel goes too.
          delete groupPanel;
          groupPanel = nullptr;
        } else if (auto* t = KindOf<CUITextW>(groupPanel->FindChild(0x1))) {
          // The unit joins the first group, while the text goes to the panel's own group, which
          // may be another one still registered. Argument 25 adds unit 1 and types text 3.
          if (first) first->AddObject(KindOf<CZNMapObj>(GetObjectByHandle(handles[arg % 8])));
          t->SetText(kTexts[arg / 8 % std::size(kTexts)], true);
        }
        break;
      }
      default:
        world.host->Flush();
        ApplyAllExplorerPanels();
        break;
    }
    // Lets pending window work run before the check, so that a late effect shows up at the step
    // that caused it.
    world.host->Flush();
    CheckInventories(handles);
  }
  // Windows go first, while the objects they show still exist. The objects follow, then the
  // queries, and the map last, once it is no longer current.
  CloseAllObjPropsFrames();
  delete holderHost;
  delete panelHost;
  // Custom types outlive the panels that made them, so without this the next input would start
  // with them. The standard types stay loaded.
  CustomItemTypes()->Clear();
  for (uint16_t h : handles)
    if (auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h))) delete o;
  DestroyAllQueries();
  SetCurrentMap(nullptr);
  delete map;
  // The game is shared by all inputs, so its modified state is reset for the next one.
  world.game->ClearModified();
  return 0;
}
