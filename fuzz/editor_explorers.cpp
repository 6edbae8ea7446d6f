// Fuzz entry: UI event sequences on explorer windows. A world is made once:
// a headless 1024 x 768 desktop over a scratch folder holding the game
// folder's editor layouts, fonts and pictures, an editor game (not started)
// whose map has a stronghold, an outpost and two villages, and every
// explorer branch this build has. Each input is a sequence of 3-byte
// events (operation, a, b): open an explorer window, close one, select or
// expand the item of row b of window a, click a button of the front panel,
// type a number into one of its fields, pick a combo entry, show a page,
// or let the clock run. After every event each item in a tree has that
// tree's browser, only the selected item has a panel, and every open panel
// is its window's panel. The maps page buttons are left out: they copy
// folders, switch maps and run the import dialog's own loop.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "editor/edit_game.h"
#include "editor/explorer.h"
#include "editor/settlements_panel.h"
#include "editor/tree_browser.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "game/map/map.h"
#include "game/objects/settlement.h"
#include "game/shell/app_main.h"
#include "game/shell/game_loop.h"
#include "gfx/desktop.h"
#include "persist/object_handles.h"
#include "text/font.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"
#include "ui/tree.h"

namespace {

namespace fs = std::filesystem;

struct World {
  std::unique_ptr<CUIHeadlessHost> host;
  CZNEditGame* game = nullptr;
  fs::path scratch;
  uint32_t clock = 0;
  bool ready = false;
};

World* MakeWorld() {
  static World world;
  static bool tried = false;
  if (tried) return world.ready ? &world : nullptr;
  tried = true;
  const fs::path game = DM_FUZZ_GAME_DIR;
  if (!fs::exists(game / "EditorIni" / "AdvExplorerDlg.ini")) {
    std::fprintf(stderr, "editor_explorers: no built game folder at %s; nothing run\n", game.c_str());
    return nullptr;
  }
  world.scratch = fs::temp_directory_path() / ("dm_fuzz_explorers_" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(world.scratch, ec);
  fs::create_directories(world.scratch / "CurrentGame" / "Maps", ec);
  for (const char* folder : {"EditorIni", "EditorRes", "menuini", "interface"})
    fs::copy(game / folder, world.scratch / folder, fs::copy_options::recursive, ec);
  fs::copy(game / "local" / "fonts", world.scratch / "fonts", fs::copy_options::recursive, ec);
  std::atexit([] {
    std::error_code e;
    fs::remove_all(world.scratch, e);
  });
  // The file service reads relative to the working folder: the world is
  // made, and every input runs, inside the scratch folder.
  const fs::path home = fs::current_path(ec);
  if (chdir(world.scratch.c_str()) != 0) return nullptr;
  FileMountTableInit(8);
  if (MountWin32FileService()) return nullptr;
  RegisterPlatformResourceLoaders();
  CreateResourceLocator();
  world.host = std::make_unique<CUIHeadlessHost>(1024, 768);
  SetAppDesktop(world.host->Desktop());
  InstallExplorerPanels();
  ResetHandles();
  world.game = new CZNEditGame();
  g_shell.game = world.game;
  world.game->EditGameData().adventure = 1;
  world.game->EditMapList() = {{"1", "Lowlands"}, {"2", "Hills"}};
  for (int32_t i = 0; i < 16; ++i) world.game->GetPlayer(i)->SetID(i);
  auto* map = new CZNMap(4096, 4096);
  SetCurrentMap(map);
  const int32_t kinds[] = {kSettlementTownhall, kSettlementOutpost, kSettlementVillage, kSettlementVillage};
  for (int32_t i = 0; i < 4; ++i) {
    auto* s = new CZNSettlement(i, 0, kinds[i], 20, 10, 0, 1000, 1000, 10 * i, 5 * i, "");
    map->settlements.push_back(s);
  }
  world.ready = chdir(home.c_str()) == 0;
  return world.ready ? &world : nullptr;
}

std::vector<UITreeItem*> Rows(CUITreeBrowser* tree) {
  std::vector<UITreeItem*> out;
  std::vector<CBrowseable*> stack;
  for (CBrowseable* n = tree->GetRootItem(); n; n = n->GetNextSibling()) stack.push_back(n);
  while (!stack.empty()) {
    CBrowseable* n = stack.back();
    stack.pop_back();
    if (auto* item = dynamic_cast<CUITreeBrowseable*>(n)) out.push_back(item->Node());
    for (CBrowseable* c = n->GetFirstChild(); c; c = c->GetNextSibling()) stack.push_back(c);
  }
  return out;
}

template <class T>
std::vector<T*> ChildrenOf(CWindow* panel) {
  std::vector<T*> out;
  for (CWindow* c = panel->FirstChild(); c; c = c->Next())
    if (T* t = KindOf<T>(c))
      if (c->GetStyle() & kUiVisible) out.push_back(t);
  return out;
}

bool LeftOut(uint32_t id) {
  const uint32_t low = id & 0xFFFFFF;
  return (id >> 24) == 2 || low == 0x7013;  // the maps page; the global map import
}

void Check(CUIAdvExplorerDlg* dlg) {
  CUITreeBrowser* tree = dlg->GetBrowser();
  if (!tree) return;
  CBrowseable* selected = tree->GetSelectedItem();
  for (UITreeItem* node : Rows(tree)) {
    CUITreeBrowseable* item = CUITreeBrowseable::FromNode(node);
    if (!item || item->GetBrowser() != tree) std::abort();
    auto* panelItem = dynamic_cast<CUIPanelBrowseable*>(item);
    if (panelItem && panelItem->GetPanel() && item != selected) std::abort();
  }
  if (CUIAdvPropertyPanel* panel = dlg->GetPanel())
    if (panel->GetOwner() != selected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 600) return 0;
  World* w = MakeWorld();
  if (!w) return 0;
  std::error_code ec;
  const fs::path home = fs::current_path(ec);
  if (chdir(w->scratch.c_str()) != 0) return 0;
  for (size_t n = 0; n + 2 < size; n += 3) {
    const uint8_t op = data[n] % 9, a = data[n + 1], b = data[n + 2];
    const auto& open = OpenExplorerDlgs();
    CUIAdvExplorerDlg* dlg = open.empty() ? nullptr : KindOf<CUIAdvExplorerDlg>(open[a % open.size()]);
    CUIAdvPropertyPanel* panel = dlg ? dlg->GetPanel() : nullptr;
    switch (op) {
      case 0:
        if (open.size() < 4) OpenExplorerDlg(-1, -1);
        break;
      case 1:
        if (dlg) delete dlg;
        break;
      case 2:
      case 3:
        if (dlg && dlg->GetBrowser()) {
          std::vector<UITreeItem*> rows = Rows(dlg->GetBrowser());
          if (rows.empty()) break;
          UITreeItem* node = rows[b % rows.size()];
          if (op == 2) dlg->GetBrowser()->SelectItem(node);
          else if (node->flags & kTreeExpanded) dlg->GetBrowser()->CollapseItem(node, false, true);
          else dlg->GetBrowser()->ExpandItem(node, false, true);
        }
        break;
      case 4:
        if (panel) {
          std::vector<CUIButton*> buttons = ChildrenOf<CUIButton>(panel);
          if (buttons.empty()) break;
          CUIButton* button = buttons[b % buttons.size()];
          const uint32_t id = static_cast<uint32_t>(button->GetId());
          if (LeftOut(id)) break;
          button->SetCheck(button->GetCheck() ? 0 : 1, false);
          panel->ClickButton(id);
        }
        break;
      case 5:
        if (panel) {
          std::vector<CUITextW*> fields = ChildrenOf<CUITextW>(panel);
          if (fields.empty()) break;
          CUITextW* field = fields[b % fields.size()];
          if (LeftOut(static_cast<uint32_t>(field->GetId()))) break;
          const std::string text = a & 1 ? std::to_string(static_cast<int8_t>(a) * 997) : std::string(a % 5, 'x');
          field->SetText(text.c_str(), true);
        }
        break;
      case 6:
        if (panel) {
          std::vector<CUIComboBox*> combos = ChildrenOf<CUIComboBox>(panel);
          if (combos.empty()) break;
          CUIComboBox* combo = combos[b % combos.size()];
          const int32_t count = combo->GetList() ? static_cast<int32_t>(combo->GetList()->GetCount()) : 0;
          combo->SetCurSel(count ? b % count : -1, true);
        }
        break;
      case 7:
        if (panel) panel->SelectPage(1u + (b & 1u));
        break;
      default:
        w->clock += 250u * (1u + (a & 3u));
        w->host->SetTime(w->clock);
        break;
    }
    w->host->Flush();
    for (CUIAdvPropertyDlg* d : OpenExplorerDlgs())
      if (auto* e = KindOf<CUIAdvExplorerDlg>(d)) Check(e);
  }
  // The next input starts without windows; the panels' edits are applied.
  ApplyAllExplorerPanels();
  CloseAllExplorerDlgs();
  w->host->Flush();
  DeleteEditorTreeItems();
  if (chdir(home.c_str()) != 0) std::abort();
  return 0;
}
