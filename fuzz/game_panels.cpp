// Fuzz entry point: mouse sequences on the holder panel and the inventory
// row over a small game. A world is made once: a headless 1024 x 768
// desktop whose clock is the game's real time, a single-player game with
// player 0 playing, two heroes of player 0 with armies, free units of two
// classes carrying items, a unit of player 1 and an item holder, and the
// two controls on the desktop. Each input is a sequence of 4-byte events:
// a selection byte (bit 7 set: first select the objects its low bits name
// and send the selection-changed refresh), an event byte (low 3 bits pick
// enter, leave, move, left down, left up, double click, right down, right
// up; bit 3 the inventory instead of the holder; bit 4 a periodic refresh
// first; bit 5 a drag from the point instead, dropped on the object of the
// next byte; bit 6 the clock moves 250 ms first), an x offset into the
// control and a flag byte (bits 0-2 Shift, Ctrl, Alt held; bit 3 Shift
// released to the holder; bits 4-7 the drop target's index). Afterwards the
// selections hold only live handles, every group of the holder has its row
// item and every inventory item names an item. Queued commands are dropped
// between inputs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/player.h"
#include "game/hud/holder_panel.h"
#include "game/hud/inventory_panel.h"
#include "game/hud/user_input.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/hero.h"
#include "game/objects/item_holder.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_time.h"
#include "game/view/view.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "mem_files.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "ui/headless_host.h"

namespace {

CUIHeadlessHost* g_host = nullptr;
uint32_t HostClock() { return g_host ? g_host->Now() : 0; }

struct World {
  World() {
    GetLog()->SetErrorsEnabled(false);
    fuzz::MemFiles* files = fuzz::MountMemFiles();
    files->Put("s/idle.vs", "// void, Obj this\n{ }\n");
    files->Put("data/commands.xml", "<commands><cmd name='attach' method='idle'/></commands>");
    auto cls = [&](const char* id, const char* cpp, const char* props) {
      std::string file = id;
      for (char& ch : file) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      files->Put((std::string("classes/") + file + ".sc.xml").c_str(),
                 std::string("<class id='") + id + "' cpp_class='" + cpp +
                     "'><method sig='idle' vs='s/idle.vs'/><properties " + props + "/></class>");
    };
    cls("Spear", "CZNUnit", "maxhealth='40' inventory_size='3' itemmanage='1' display_name='Spearman'");
    cls("Bow", "CZNUnit", "maxhealth='30' inventory_size='3' display_name='Bowman'");
    cls("Chief", "CZNHero", "maxhealth='90' max_army='12' inventory_size='3' itemmanage='1'");
    cls("Chest", "CZNItemHolder", "maxhealth='5' inventory_size='3'");
    for (const char* bar : {"Empty", "Unit", "Multi"}) cls(bar, "CZNScriptObj", "maxhealth='1'");
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    InitScriptHost(routines, 1, nullptr);
    ParseRunnerSignatures();
    ParseCommandSignatures();
    g_scriptRegistry = &scripts;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    CreateCommandRegistry("data/commands.xml");
    g_scRegistry = &classes;
    classes.LoadAll("classes");
    g_cmdRegistry->Resolve(&classes);
    host = std::make_unique<CUIHeadlessHost>(1024, 768, 1000);
    g_host = host.get();
    SetRealTimeClock(HostClock);
    SetAppDesktop(host->Desktop());
    map = new CZNMap(8192, 8192);
    SetCurrentMap(map);
    new CZNView();
    g_view->SetScrollBoundsFromRect(map->rect);
    g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
    game = new CZNGameSingle();
    g_shell.game = game;
    game->SetLocalPlayer(0);
    game->SetGameOver(false);
    game->GetPlayer(0)->status = kPlayerPlaying;
    game->GetPlayer(1)->status = kPlayerPlaying;
    SetUserInput(&input);
    input.SetMessageQueue(host->Queue());
    input.SetPlayer(game->GetPlayer(0));
    potion.id = "Potion";
    potion.usecount = 2;
    skull.id = "Skull";
    skull.cursed = 1;
    // 0, 1 heroes; 2-5 Spear, 6-7 Bow (player 0); 8 Spear of player 1; 9 a chest.
    const char* kinds[10] = {"Chief", "Chief", "Spear", "Spear", "Spear", "Spear", "Bow", "Bow", "Spear", "Chest"};
    for (int32_t i = 0; i < 10; ++i) {
      CZNScriptObj* o = Make(kinds[i]);
      o->AddFlags(i == 9 ? 0u : static_cast<uint32_t>(kMapObjUnit));
      o->SetPlayer(i == 8 ? 1 : 0);
      o->SetPos(TPoint{600 + i * 400, 600}, false, false);
      objects.push_back(o);
      for (int32_t k = 0; k < (i % 3); ++k) {
        auto* item = new CZNItem(k == 1 && i == 5 ? &skull : &potion);
        if (!o->AddItem(item)) delete item;
      }
    }
    auto attach = [&](int32_t hero, int32_t unit) {
      auto* h = KindOf<CZNHero>(objects[hero]);
      auto* u = KindOf<CZNUnit>(objects[unit]);
      if (!h || !u) return;
      h->army.handles.push_back(static_cast<uint16_t>(u->handle));
      u->hero = static_cast<uint16_t>(h->handle);
    };
    attach(0, 2);
    attach(0, 3);
    attach(0, 6);
    attach(1, 7);
    holder = new CZNUIHolder(host->Desktop(), nullptr, kUiVisible, 0x9000);
    holder->SetRect(TShortRect{0, 600, 255, 649}, false, false);
    inventory = new CZNUIInventory(host->Desktop(), nullptr, kUiVisible, kInventoryControlId);
    inventory->SetRect(TShortRect{300, 600, 555, 649}, false, false);
    inventory->glowInterval = 100;
    inventory->glowPeriod = 500;
    for (CZNUIQueueVisualization* row : {static_cast<CZNUIQueueVisualization*>(holder),
                                         static_cast<CZNUIQueueVisualization*>(inventory)}) {
      row->iconWidth = 32;
      row->iconHeight = 40;
      row->minSpacing = -16;
      row->maxSpacing = 4;
      row->relationMask = kHudShowAll;
    }
  }

  CZNScriptObj* Make(const char* cls) {
    CZNScriptClass* c = classes.FindClass(cls);
    const std::string id = cls;
    if (id == "Chief") return new CZNHero(c);
    if (id == "Chest") return new CZNItemHolder(c);
    return new CZNUnit(c);
  }

  void Event(const uint8_t* e) {
    if (e[0] & 0x80) {
      input.ClearSelection(true);
      for (size_t i = 0; i < objects.size() && i < 7; ++i)
        if (e[0] & (1u << i)) input.primary.Add(objects[i]->handle);
      input.UpdateSelection(true);
      UIDeliver(holder, 0x17050002, 0, 0);
      UIDeliver(inventory, 0x17050002, 0, 0);
    }
    host->Hold(16, e[3] & 1);
    host->Hold(17, e[3] & 2);
    host->Hold(18, e[3] & 4);
    if (e[1] & 0x40) host->Advance(250);
    CZNUIQueueVisualization* row = (e[1] & 8) ? static_cast<CZNUIQueueVisualization*>(inventory)
                                              : static_cast<CZNUIQueueVisualization*>(holder);
    if (e[1] & 0x10) UIDeliver(row, 0x17050001, 0, 0);
    const TShortPoint p{static_cast<int16_t>(row->Rect().left + e[2]), 620};
    if (e[1] & 0x20) {
      Drag(p, e[3] >> 4);
      return;
    }
    static const uint32_t kCodes[8] = {1, 2, 0x101, 0x111, 0x112, 0x113, 0x121, 0x122};
    row->OnMouseNotify(kCodes[e[1] & 7], p);
    if (e[3] & 8) holder->OnNotify(0x202, 16, 0);
    host->Flush();
  }

  void Drag(TShortPoint p, uint32_t target) {
    CDDObject* drag = inventory->CreateDrag(p);
    if (!drag) return;
    const uint16_t taker = target < objects.size() ? static_cast<uint16_t>(objects[target]->handle) : uint16_t(0xFFFF);
    if (CZNCmdGiveItem* give = MakeItemDropCommand(static_cast<uint16_t>(drag->GetData2()),
                                                   static_cast<uint16_t>(drag->GetData1()), taker, TPoint{100, 100}))
      game->QueueCommand(give);
    inventory->OnDropDone(drag);
    delete drag;
  }

  void Run(const uint8_t* data, size_t size) {
    if (size > 4 * 64) size = 4 * 64;
    for (size_t at = 0; at + 4 <= size; at += 4) Event(data + at);
    Check();
    Reset();
  }

  void Check() {
    for (const CZNSelection* s : {&input.primary, &input.secondary, &input.current, &input.committed})
      for (uint16_t h : s->handles)
        if (!GetObjectByHandle(h)) __builtin_trap();
    if (holder->GroupCount() < static_cast<size_t>(holder->ItemCount())) __builtin_trap();
    for (int32_t i = 0; i < holder->ItemCount(); ++i)
      if (!holder->FindGroup(holder->ItemAt(i)->words[kHolderWordKey])) __builtin_trap();
    for (int32_t i = 0; i < inventory->ItemCount(); ++i)
      if (!KindOf<CZNItem>(GetObjectByHandle(static_cast<uint16_t>(inventory->ItemAt(i)->words[0]))))
        __builtin_trap();
  }

  // The next input starts from the same state: no selection, no held key,
  // no queued command.
  void Reset() {
    host->Hold(16, false);
    host->Hold(17, false);
    host->Hold(18, false);
    input.SetPendingCommand(nullptr);
    input.ClearSelection(true);
    host->Advance(600);
    const_cast<NetTick&>(game->GetPump().GetLocalQueues()).DeleteCommands();
    UIDeliver(holder, 0x17050002, 0, 0);
    UIDeliver(inventory, 0x17050002, 0, 0);
  }

  CompiledScriptRegistry scripts;
  CZNSCRegistry classes;
  CZNItemType potion, skull;
  std::unique_ptr<CUIHeadlessHost> host;
  CZNMap* map = nullptr;
  CZNGameSingle* game = nullptr;
  UserInput input;
  std::vector<CZNScriptObj*> objects;
  CZNUIHolder* holder = nullptr;
  CZNUIInventory* inventory = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  world->Run(data, size);
  return 0;
}
