/*
 * Carries out the individual orders of a player and reads and writes their stored form:
 * cancelling, speed, selection, items, fog, chat, diplomacy and quitting. The registry makes a
 * command from its class number, Persist fills or writes it with the base part first, and Execute
 * then acts on the player, the map objects, the game or the hooks. Objects are named by 16-bit
 * handles and looked up only on execution, so Execute must cope with one that has vanished
 * meanwhile. Replay playback takes separate branches where live play would use the network
 * transport.
 */
#include "game/shell/cmd_concrete.h"
#include "game/shell/editor_hooks.h"
#include "game/shell/game_multiplayer.h"

#include <cstring>

#include "game/gameplay/feedback.h"
#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "game/map/console_print.h"
#include "game/gameplay/notifications.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/place_natives.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/group_dispatch.h"
#include "game/shell/order_hooks.h"
#include "game/shell/profile_hooks.h"
#include "game/shell/game_screen.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/script_host.h"
#include "text/language.h"

#define DM_CMD_NAME(cls) const char cls::s_className[] = #cls;
DM_CMD_NAME(CZNCmdCancelCmd)
DM_CMD_NAME(CZNCmdSetSpeed)
DM_CMD_NAME(CZNCmdSelFilter)
DM_CMD_NAME(CZNCmdSelAdd)
DM_CMD_NAME(CZNCmdSelRemove)
DM_CMD_NAME(CZNCmdSelShortcut)
DM_CMD_NAME(CZNCmdSelSetNum)
DM_CMD_NAME(CZNCmdUseItem)
DM_CMD_NAME(CZNCmdGiveItem)
DM_CMD_NAME(CZNCmdToggleFog)
DM_CMD_NAME(CZNCmdSummonObject)
DM_CMD_NAME(CZNCmdMessage)
DM_CMD_NAME(CZNChatMessageOld)
DM_CMD_NAME(CZNDiplomacyChange)
DM_CMD_NAME(CZNPlayerWantsToQuitOld)
DM_CMD_NAME(CZNCmdPlayerSurrender)
DM_CMD_NAME(CZNNetworkSplit)
DM_CMD_NAME(CZNPlayerWantsToQuit)
DM_CMD_NAME(CZNChatMessage)
#undef DM_CMD_NAME

// Each class answers to its own name and, like its base, to nothing else
// but what the base accepts.
#define DM_CMD_KIND(cls, base) \
  void* cls::IsKindOf(const char* name) { return name == s_className ? this : base::IsKindOf(name); }
DM_CMD_KIND(CZNCmdCancelCmd, CZNCmdBase)
DM_CMD_KIND(CZNCmdSetSpeed, CZNCmdBase)
DM_CMD_KIND(CZNCmdSelFilter, CZNCmdBase)
DM_CMD_KIND(CZNCmdSelAdd, CZNCmdBase)
// SelRemove shares SelAdd's form but answers only to its own name.
DM_CMD_KIND(CZNCmdSelRemove, CZNCmdBase)
DM_CMD_KIND(CZNCmdSelShortcut, CZNCmdBase)
DM_CMD_KIND(CZNCmdSelSetNum, CZNCmdBase)
DM_CMD_KIND(CZNCmdUseItem, CZNCmdUser)
DM_CMD_KIND(CZNCmdGiveItem, CZNCmdBase)
DM_CMD_KIND(CZNCmdToggleFog, CZNCmdBase)
DM_CMD_KIND(CZNCmdSummonObject, CZNCmdBase)
DM_CMD_KIND(CZNCmdMessage, CZNCmdBase)
DM_CMD_KIND(CZNChatMessageOld, CZNCmdBase)
DM_CMD_KIND(CZNDiplomacyChange, CZNCmdBase)
DM_CMD_KIND(CZNPlayerWantsToQuitOld, CZNCmdBase)
DM_CMD_KIND(CZNCmdPlayerSurrender, CZNCmdBase)
DM_CMD_KIND(CZNNetworkSplit, CZNCmdBase)
DM_CMD_KIND(CZNPlayerWantsToQuit, CZNCmdBase)
DM_CMD_KIND(CZNChatMessage, CZNCmdImmediate)
#undef DM_CMD_KIND

namespace {

template <class T>
CZNCmdBase* Make() {
  return new T();
}

// Callers must test for null: the handle may name nothing any more, or an object of another class.
CZNScriptObj* ScriptObjOf(uint16_t handle) { return KindOf<CZNScriptObj>(GetObjectByHandle(handle)); }

bool IsAlive(const CZNScriptObj* o) { return o && !o->IsDead(); }

CTranslationTable& Translation() {
  static CTranslationTable s_identity;
  return g_gameTranslation ? *g_gameTranslation : s_identity;
}

// Prints on the game's console; the line is also kept in the record of
// printed lines and logged.
void ConsolePrint(const std::string& line) {
  // The line can hold chat text, so it is passed as an argument; as the format itself, a percent
  // sign in it would be read as a directive.
  ConsolePrintf("%s", line.c_str());
  GetConsoleLines().push_back(line);
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", line.c_str());
}

// Orders the object's method with an item (kind 3 with an object, kind 4
// with a point) and gives it with replace 1.
void OrderItem(CZNScriptObj* object, const char* method, int32_t kind, uint16_t item, uint16_t other,
               const TPoint& pt) {
  if (!object) return;
  CmdArgs args;
  args.item = item;
  args.target = other;
  args.pt = pt;
  CZNCmd* order = CreateCommand(object, method, kind, args);
  // The object owns the order only once GiveCommand returns true; a refused one still belongs to
  // this function and is freed here.
  if (order && !object->GiveCommand(order, true)) delete order;
}

}  // namespace

std::vector<std::string>& GetConsoleLines() {
  static std::vector<std::string> s_lines;
  return s_lines;
}

// Player numbers below 0 are refused before PlayerMayOrder is asked. The item and cancel orders
// ask this on execution, as control of the object may have changed since they were issued.
bool PlayerControls(const CZNPlayer* player, const CZNScriptObj* object) {
  return player && player->ID() >= 0 && PlayerMayOrder(player->ID(), object);
}

// --- CZNCmdCancelCmd ---

void CZNCmdCancelCmd::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  TPersistSection section(stream, "CZNCmdCancelCmd");
  stream->PersistHandle(&object, "target");
  stream->PersistLong(&cmdId, "cmdid");
}

void CZNCmdCancelCmd::Execute() {
  CZNScriptObj* o = ScriptObjOf(object);
  // A player cancels only orders of objects it controls.
  if (!o || !PlayerControls(player, o)) return;
  // The order is named by its id and its position is found only now, as positions can shift while
  // the command waits. A negative index means the object no longer has that order.
  const int32_t index = o->FindCommand(cmdId);
  if (index >= 0) o->KillCommand(static_cast<uint32_t>(index));
}

// --- CZNCmdSetSpeed ---

void CZNCmdSetSpeed::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  TPersistSection section(stream, "CmdSetSpeed");
  stream->PersistLong(&speed, "speed");
}

void CZNCmdSetSpeed::Execute() {
  if (!GetGame()) return;
  // 0 becomes 1, 250000 becomes 100000 and 50 stays 50. Persist does not bound the stored value,
  // so the limit has to be applied here.
  const int32_t s = speed < 1 ? 1 : speed > 100000 ? 100000 : speed;
  GetGame()->GetGameTime().SetSpeed(s);
}

// --- Selection ---

void CZNCmdSelFilter::Execute() {
  if (player) player->selection.Refresh();
}

// Shared by adding and removing, whose stored forms differ only in the section name.
void CZNCmdSelAdd::PersistHandles(CZNPersistStream* stream, const char* name) {
  TPersistSection section(stream, name);
  if (stream->IsLoading() && GetPersistLoadVersion() < kCompactCommandVersion) {
    uint16_t h = 0xFFFF;
    stream->PersistWord(&h, "handle");
    handles.assign(1, h);
    return;
  }
  uint16_t count = static_cast<uint16_t>(handles.size() > 0xFFFF ? 0xFFFF : handles.size());
  stream->PersistWord(&count, "num_handles");
  if (stream->IsLoading()) {
    stream->CheckCount(count, 2);
    handles.assign(count, 0xFFFF);
  } else if (handles.size() > count) {
    // Saving cuts the live list as well, so a list of 70000 keeps its first 65535 handles and the
    // loop below writes exactly the number announced.
    handles.resize(count);
  }
  for (uint16_t& h : handles) stream->PersistHandle(&h, "h");
}

void CZNCmdSelAdd::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  PersistHandles(stream, "CmdSelAdd");
}

// Adds the objects to the selection and, in a colorize game, hands units of an owner who shares
// control over to the selecting player. Handles without an object are skipped.
void CZNCmdSelAdd::Execute() {
  if (!player) return;
  CZNBasicGame* game = GetGame();
  for (uint16_t h : handles) {
    CHandleObject* object = GetObjectByHandle(h);
    if (!object) continue;
    player->selection.Add(h);
    CZNScriptObj* unit = KindOf<CZNScriptObj>(object);
    if (!game || !game->IsColorize() || !unit || !(unit->dwFlags & kMapObjUnit)) continue;
    const CZNPlayer* owner = unit->GetOwner();
    // The owner's relation towards the selecting player counts, not the reverse: control must have
    // been granted by the one who loses the unit.
    if (!owner || owner == player || !(owner->relations[player->ID()] & kRelationShareControl)) continue;
    std::vector<uint16_t> passing{h};
    if (unit->dwFlags & kMapObjHero) HookHeroArmy(unit, &passing);
    for (uint16_t p : passing) {
      CZNScriptObj* o = ScriptObjOf(p);
      if (!o) continue;
      // The owner changes first so that both visual updates run with the new player.
      o->SetPlayer(player->ID());
      o->UpdateVisual();
      o->UpdateVisualPos();
    }
  }
}

void CZNCmdSelRemove::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  PersistHandles(stream, "CmdSelRemove");
}

void CZNCmdSelRemove::Execute() {
  if (!player) return;
  // No object lookup here, unlike adding: the handle of an object that is already gone must still
  // leave the selection.
  for (uint16_t h : handles) player->selection.Remove(h);
}

void CZNCmdSelShortcut::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  TPersistSection section(stream, "CmdSelShortcut");
  stream->PersistByte(&number, "number");
  stream->PersistByte(&add, "add");
}

void CZNCmdSelShortcut::Execute() {
  if (player) player->SelectGroup(number, add != 0);
}

void CZNCmdSelSetNum::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  TPersistSection section(stream, "CmdSelSetNum");
  stream->PersistByte(&number, "number");
}

void CZNCmdSelSetNum::Execute() {
  // The number is an unsigned byte, so one comparison covers the range: 0 to 9 name a group, 10
  // and above do nothing.
  if (player && number < 10) player->groups[number].Assign(player->selection);
}

// --- Items ---

void CZNCmdUseItem::Persist(CZNPersistStream* stream) {
  CZNCmdUser::Persist(stream);
  TPersistSection section(stream, "CmdUseItem");
  // CmdUser already uses the label "handle" for the target; the separate section keeps the item's
  // apart.
  stream->PersistHandle(&item, "handle");
}

void CZNCmdUseItem::Execute() {
  uint16_t ownerHandle = 0xFFFF;
  if (!HookItemOwner(item, &ownerHandle)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("No such Item!!!!");
    return;
  }
  CZNScriptObj* owner = ScriptObjOf(ownerHandle);
  // A player uses only items of objects it controls.
  if (!PlayerControls(player, owner)) return;
  // The use may remove the owner, so the pointer found above is not touched after this call; the
  // last step looks the handle up again. A false result means no feedback either.
  if (!HookUseItem(item, target, x, y)) return;
  // A hidden owner shows itself again (the use may have removed it).
  if (CZNScriptObj* o = ScriptObjOf(ownerHandle); o && (o->dwFlags & kMapObjHidden)) ShowFeedback(o, true);
}

void CZNCmdGiveItem::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  TPersistSection section(stream, "CmdGiveItem");
  stream->PersistHandle(&giver, "hGiver");
  stream->PersistHandle(&item, "hItem");
  stream->PersistHandle(&taker, "hTaker");
  stream->PersistPoint(&dest, "Dest");
}

// Turns a transfer into one order for one object: getitem for the taker, or giveitem, putitem or
// dropitem for the giver. The facts are gathered first, then the cases are tried from top to
// bottom, so their order decides when several fit.
void CZNCmdGiveItem::Execute() {
  CZNScriptObj* giverObj = ScriptObjOf(giver);
  CZNScriptObj* takerObj = ScriptObjOf(taker);
  CZNScriptObj* takerUnit = takerObj && (takerObj->dwFlags & kMapObjUnit) ? takerObj : nullptr;
  const bool takerHolder = takerObj && HookIsItemHolder(takerObj);
  const bool giverHolder = giverObj && HookIsItemHolder(giverObj);
  uint16_t itemOwner = 0xFFFF;
  const bool itemExists = HookItemOwner(item, &itemOwner);
  const bool ownedByGiver = itemExists && giverObj && itemOwner == giverObj->handle;
  // 2. A unit fetches the item from a holder; the unit is the one ordered.
  if (giverHolder && IsAlive(giverObj) && IsAlive(takerUnit)) {
    if (!PlayerControls(player, takerUnit)) return;
    OrderItem(takerUnit, "getitem", 3, item, giver, TPoint{0, 0});
    return;
  }
  // Every other outcome orders the giver.
  if (!giverObj || !PlayerControls(player, giverObj)) return;
  // Example: living giver 5 owns item 9 and living unit 12 is not hostile to it, so 5 gets
  // giveitem with item 9 and target 12. If 12 is hostile and no item holder, the last branch
  // orders 5 to drop the item at dest.
  if (IsAlive(takerUnit) && IsAlive(giverObj) && !takerUnit->IsHostileTo(giverObj) && ownedByGiver) {
    OrderItem(giverObj, "giveitem", 3, item, taker, TPoint{0, 0});
  } else if (takerHolder && IsAlive(giverObj) && ownedByGiver) {
    OrderItem(giverObj, "putitem", 3, item, taker, TPoint{0, 0});
  } else {
    OrderItem(giverObj, "dropitem", 4, item, 0xFFFF, dest);
  }
  if (giverObj && (giverObj->dwFlags & kMapObjSelected)) UpdateInputSelection(GetUserInput(), false);
}

// --- Fog, summoning, messages ---

void CZNCmdToggleFog::Execute() {
  CZNBasicGame* game = GetGame();
  if (!game) return;
  char line[512];
  Translation().Format(line, sizeof line, "%s1 toggles the fog", player ? player->playername.c_str() : "");
  ConsolePrint(line);
  if (game->IsFogOfWarOn()) {
    game->FogOfWarOff();
  } else {
    game->FogOfWarOn();
  }
}

void CZNCmdSummonObject::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  stream->PersistLong(&summonPlayer, "player");
  stream->PersistPoint(&point, "point");
  stream->PersistString(&className, "class");
}

void CZNCmdSummonObject::Execute() { SummonObject(className.c_str(), summonPlayer, point); }

void CZNCmdMessage::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  stream->PersistString(&message, "message");
}

// Shows a chat line on the machines it is meant for; both chat classes end here. What it does
// depends on the local player, so nothing in it may change game state, or the machines would drift
// apart.
void ExecuteChat(const CZNCmdBase* command, const std::string& message, const TPoint& location, uint16_t mask) {
  CZNBasicGame* game = GetGame();
  // The editor shows no chat.
  if (!game || IsEditorModeActive()) return;
  const CZNPlayer* local = game->GetLocalPlayer();
  // Bit n of the mask stands for player n: mask 5 (binary 101) reaches players 0 and 2. The range
  // is tested before the shift.
  if (!local || local->ID() < 0 || local->ID() > 15 || !(mask & (1u << local->ID()))) return;
  // A location of -1, -1 means none. This comes before the test for an empty text, so a message
  // without text still gives its notification; the sender's own machine shows none.
  if (command->player != local && !(location.x == -1 && location.y == -1))
    ShowUserNotification("location message", message.c_str(), location.x, location.y);
  if (message.empty()) return;
  const CZNPlayer* sender = command->player;
  // An adventure names the current profile (the sender's name while no
  // profile is current).
  std::string who = game->IsAdventure() ? CurrentProfileName() : std::string();
  if (who.empty()) who = sender ? sender->playername : std::string();
  ConsolePrint(who + ": " + message);
}

// One sequence for both chat classes, so their stored fields cannot diverge; changing the order
// would break existing saves and replays.
static void PersistChat(CZNPersistStream* stream, std::string* message, TPoint* location, uint16_t* mask) {
  stream->PersistString(message, "message");
  stream->PersistPoint(location, "location");
  stream->PersistWord(mask, "playersmask");
}

void CZNChatMessageOld::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  PersistChat(stream, &message, &location, &playersMask);
}

void CZNChatMessageOld::Execute() { ExecuteChat(this, message, location, playersMask); }

void CZNChatMessage::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  PersistChat(stream, &message, &location, &playersMask);
}

void CZNChatMessage::Execute() { ExecuteChat(this, message, location, playersMask); }

// --- Diplomacy, quitting, surrender, network split ---

void CZNDiplomacyChange::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  stream->PersistLong(&player1, "player1");
  stream->PersistLong(&player2, "player2");
  stream->PersistLong(&relations, "relations");
  stream->PersistLong(&allied, "allied");
}

void CZNDiplomacyChange::Execute() {
  // A player changes only its own diplomacy.
  if (player1 < 0 || player1 > 15 || !player || player1 != player->ID()) return;
  CZNPlayer* one = GetGamePlayer(player1);
  if (!one) return;
  // player2 selects the change: -1 sets the allied value, 0 to 15 the relation to that player, and
  // other values change nothing. With player1 3 and player2 5, player 3's relations towards 5 are
  // set.
  if (player2 == -1) {
    one->allied = allied;
  } else if (player2 >= 0 && player2 <= 15) {
    one->SetDiplomacy(GetGamePlayer(player2), relations);
    if (relations & kRelShareView) ExploreForSharedView(player2, one->playerflag);
  }
  RefreshDiplomacyDialog();
}

void CZNPlayerWantsToQuitOld::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  stream->PersistLong(&quitPlayer, "player");
  stream->CheckCount(sizeof address, 1);
  // The array is stored as raw memory, so its size in the class is part of the stored form.
  stream->PersistMemory(address, sizeof address, "address");
}

void CZNCmdPlayerSurrender::Execute() {
  // No player number is stored: the issuer is the one defeated, so nobody can surrender for
  // another.
  if (GetGame() && player) GetGame()->PlayerDefeated(player->ID(), 1);
}

void CZNNetworkSplit::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  stream->PersistLong(&forgetMask, "forget_mask");
}

void CZNNetworkSplit::Execute() {
  CZNBasicGame* game = GetGame();
  if (!game || (forgetMask & 0xFFFF) == 0) return;
  if (!game->IsReplayPlayback()) {
    // The transport already took the silent seats out; it hands their
    // players to the computer opponent.
    if (CNetTransport* transport = GetNetTransport()) transport->DropPlayer();
    return;
  }
  for (int32_t n = 0; n < 16; ++n) {
    // Bit n names player n: mask 18 (binary 10010) handles players 1 and 4 and skips the rest.
    if (!(forgetMask & (1 << n))) continue;
    const CZNPlayer* p = game->GetPlayer(n);
    char line[512];
    Translation().Format(line, sizeof line, "Player %s1 dropped\n", p ? p->playername.c_str() : "");
    ConsolePrint(line);
    if (GetAIHooks().startPlayerAI) GetAIHooks().startPlayerAI(n, nullptr, 0);
  }
}

void CZNPlayerWantsToQuit::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  stream->PersistLong(&quitPlayer, "player");
  stream->PersistLong(&playerToQuit, "player_to_quit");
}

void CZNPlayerWantsToQuit::Execute() {
  CZNBasicGame* game = GetGame();
  // A player quits only itself.
  if (!game || quitPlayer == -1 || !player || quitPlayer != player->ID()) return;
  // Tested before the local player: a recorded quit of that player would otherwise reach Quit
  // below and end the playback.
  if (game->IsReplayPlayback()) {
    // The replay repeats the hand-over of a player who quit to the AI.
    if (playerToQuit != -1 && player->status == kPlayerPlaying && !player->ai && GetAIHooks().startPlayerAI)
      GetAIHooks().startPlayerAI(playerToQuit, nullptr, 0);
    return;
  }
  if (game->GetLocalPlayer() == player) {
    game->Quit();
    return;
  }
  // A remote player who quits leaves the transport and is handed to the
  // computer opponent.
  if (CNetTransport* transport = GetNetTransport()) {
    // DropPlayer takes no player number; it works on seats already taken out of the transport, so
    // ForgetPeer has to run first.
    transport->ForgetPeer(player->ID());
    transport->DropPlayer();
  }
}

// The numbers are the class ids written in front of stored commands, so a number in use must keep
// its class. Ids 11 and 15 are left out here, and the compact form holds an id in 8 bits. The old
// chat and quit classes stay registered beside the newer ones, 16 beside 22 and 18 beside 21,
// because a stored command of theirs can be created only through its entry.
void RegisterConcreteCommandClasses(CCmdRegistry* r) {
  r->RegisterCommandClass(2, CZNCmdCancelCmd::s_className, Make<CZNCmdCancelCmd>, 1);
  r->RegisterCommandClass(3, CZNCmdSetSpeed::s_className, Make<CZNCmdSetSpeed>, 0);
  r->RegisterCommandClass(4, CZNCmdSelFilter::s_className, Make<CZNCmdSelFilter>, 1);
  r->RegisterCommandClass(5, CZNCmdSelAdd::s_className, Make<CZNCmdSelAdd>, 1);
  r->RegisterCommandClass(6, CZNCmdSelRemove::s_className, Make<CZNCmdSelRemove>, 1);
  r->RegisterCommandClass(7, CZNCmdSelShortcut::s_className, Make<CZNCmdSelShortcut>, 1);
  r->RegisterCommandClass(8, CZNCmdSelSetNum::s_className, Make<CZNCmdSelSetNum>, 1);
  r->RegisterCommandClass(9, CZNCmdUseItem::s_className, Make<CZNCmdUseItem>, 1);
  r->RegisterCommandClass(10, CZNCmdGiveItem::s_className, Make<CZNCmdGiveItem>, 1);
  r->RegisterCommandClass(12, CZNCmdToggleFog::s_className, Make<CZNCmdToggleFog>, 0);
  r->RegisterCommandClass(13, CZNCmdSummonObject::s_className, Make<CZNCmdSummonObject>, 1);
  r->RegisterCommandClass(14, CZNCmdMessage::s_className, Make<CZNCmdMessage>, 1);
  r->RegisterCommandClass(16, CZNChatMessageOld::s_className, Make<CZNChatMessageOld>, 1);
  r->RegisterCommandClass(17, CZNDiplomacyChange::s_className, Make<CZNDiplomacyChange>, 1);
  r->RegisterCommandClass(18, CZNPlayerWantsToQuitOld::s_className, Make<CZNPlayerWantsToQuitOld>, 1);
  r->RegisterCommandClass(19, CZNCmdPlayerSurrender::s_className, Make<CZNCmdPlayerSurrender>, 1);
  r->RegisterCommandClass(20, CZNNetworkSplit::s_className, Make<CZNNetworkSplit>, 1);
  r->RegisterCommandClass(21, CZNPlayerWantsToQuit::s_className, Make<CZNPlayerWantsToQuit>, 1);
  r->RegisterCommandClass(22, CZNChatMessage::s_className, Make<CZNChatMessage>, 1);
}
