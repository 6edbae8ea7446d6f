/*
 * Stores, restores and runs the orders that act on a player's selection. Persist works up the
 * class chain, base part first, so that saving and loading go through one sequence of calls.
 * Execute refreshes the issuer's selection, copies its handles and hands them to the group
 * dispatcher, and the interface is told last. SetPlayer must come before queueing: the selection
 * comes from the player, and a load refuses a command without one.
 */
#include "game/shell/cmd_base.h"

#include <deque>
#include <vector>

#include "foundation/log.h"
#include "game/gameplay/conv_wait_list.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/group_dispatch.h"
#include "game/shell/game_screen.h"
#include "persist/persist_stream.h"

// The IsKindOf methods here compare the addresses of these arrays, not their text, so callers must
// pass the array itself, such as CZNCmdUI::s_className.
const char CZNCmdBase::s_className[] = "CZNCmdBase";
const char CZNCmdUser::s_className[] = "CZNCmdUser";
const char CZNCmdUI::s_className[] = "CZNCmdUI";
const char CZNCmdUIMultiple::s_className[] = "CZNCmdUIMultiple";
const char CZNCmdDefault::s_className[] = "CZNCmdDefault";
const char CZNCmdImmediate::s_className[] = "CZNCmdImmediate";

namespace {

// The interface shows what the order did to the selection (counted for
// tests).
void UpdateSelectionStandIn() {
  ++GetGroupDispatchStandIn().updateSelectionCalls;
  UpdateInputSelection(GetUserInput(), false);
}

// Refreshes the player's selection and copies its handles; empty without
// player.
std::vector<uint16_t> SelectionOf(CZNPlayer* player) {
  if (!player) return {};
  player->selection.Refresh();
  return player->selection.CopyHandles();
}

}  // namespace

GroupDispatchStandIn& GetGroupDispatchStandIn() {
  static GroupDispatchStandIn s_counts;
  return s_counts;
}

// --- CZNCmdBase ---

void* CZNCmdBase::IsKindOf(const char* name) {
  return name == s_className ? this : CObject::IsKindOf(name);
}

void CZNCmdBase::SetPlayer(CZNPlayer* p) {
  player = p;
  if (g_cmdRegistry) g_cmdRegistry->AssignClassId(this);
}

int32_t CZNCmdBase::GetPlayerId() const { return player ? player->ID() : -1; }

void CZNCmdBase::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "CmdBase");
  int8_t id = static_cast<int8_t>(GetPlayerId());
  stream->PersistChar(&id, "playerid");
  if (!stream->IsLoading()) return;
  // A command without its player can be neither filed nor executed.
  CZNPlayer* p = id >= 0 && id < 16 ? GetGamePlayer(id) : nullptr;
  // Also reached for a number in range when the game has no such player, so the players must exist
  // before commands are loaded.
  if (!p) throw CZNPersistException(ERR_INVALIDFORMAT);
  player = p;
}

// --- CZNCmdUser ---

void* CZNCmdUser::IsKindOf(const char* name) {
  return name == s_className ? this : CObject::IsKindOf(name);
}

void CZNCmdUser::Persist(CZNPersistStream* stream) {
  CZNCmdBase::Persist(stream);
  TPersistSection section(stream, "CmdUser");
  if (stream->IsLoading() && GetPersistLoadVersion() < kCompactCommandVersion) {
    uint8_t bits = 0;
    stream->PersistByte(&bits, "modifiers");
    stream->PersistLong(&x, "x");
    stream->PersistLong(&y, "y");
    stream->PersistWord(&target, "handle");
    modifier = bits & 1;
    replace = (bits >> 1) & 1;
    return;
  }
  uint16_t lx = static_cast<uint16_t>(x), ly = static_cast<uint16_t>(y), handle = target;
  // With replace set, x 300, y 0 and no target the byte is 2 + 4 = 6, so only x follows it. Zero
  // coordinates and target 0xFFFF need no space because loading puts them back by itself.
  uint8_t bits = static_cast<uint8_t>((modifier ? 1 : 0) | (replace ? 2 : 0) | (lx ? 4 : 0) |
                                      (ly ? 8 : 0) | (target != 0xFFFF ? 16 : 0));
  stream->PersistByte(&bits, "modifiers");
  // Fields whose bit is clear are not read, so they must get their defaults first; otherwise the
  // object's old values would remain.
  if (stream->IsLoading()) lx = ly = 0, handle = 0xFFFF;
  if (bits & 4) stream->PersistWord(&lx, "x");
  if (bits & 8) stream->PersistWord(&ly, "y");
  if (bits & 16) stream->PersistWord(&handle, "handle");
  modifier = bits & 1;
  replace = (bits >> 1) & 1;
  // After saving too, the point holds what a load would give.
  x = static_cast<int16_t>(lx);
  // The cast through int16_t restores the sign: -5 is stored as 0xFFFB and comes back as -5. The
  // range kept is -32768 to 32767.
  y = static_cast<int16_t>(ly);
  target = handle;
}

// --- CZNCmdUI ---

void* CZNCmdUI::IsKindOf(const char* name) {
  if (name == s_className || name == CZNCmdUser::s_className) return this;
  return CObject::IsKindOf(name);
}

void CZNCmdUI::Persist(CZNPersistStream* stream) {
  CZNCmdUser::Persist(stream);
  TPersistSection section(stream, "CmdUI");
  // The pointer is stored as the description's number and found again in the registry, which must
  // be filled before a load.
  uint8_t index = static_cast<uint8_t>(info ? info->id : 0);
  stream->PersistByte(&index, "UIIdx");
  if (!stream->IsLoading()) return;
  // An order without its description can be neither traced nor executed.
  TUCmdInfo* found = g_cmdRegistry ? g_cmdRegistry->GetCommandInfo(index) : nullptr;
  if (!found) throw CZNPersistException(ERR_INVALIDFORMAT);
  info = found;
}

void CZNCmdUI::Execute() {
  std::vector<uint16_t> handles = SelectionOf(player);
  if (handles.empty() || !info) return;
  std::vector<std::vector<uint16_t>> groups;
  SubdivideGroup(handles, &groups);
  for (const auto& group : groups) {
    // Set before each dispatch: the global is shared, and left alone it would still hold the
    // centre of the previous group.
    g_groupCentre = GroupCentreOf(group);
    DispatchGroupCommand(group, info, TPoint{x, y}, target, replace, modifier, GetPlayerId());
  }
  UpdateSelectionStandIn();
}

// --- CZNCmdUIMultiple ---

void* CZNCmdUIMultiple::IsKindOf(const char* name) {
  return name == s_className ? this : CZNCmdUI::IsKindOf(name);
}

void CZNCmdUIMultiple::Persist(CZNPersistStream* stream) {
  CZNCmdUI::Persist(stream);
  stream->PersistByte(&count, "count");
}

void CZNCmdUIMultiple::Execute() {
  // Every round takes the selection anew, so a later round works on what the earlier ones left
  // selected. A count of 0 does nothing.
  for (uint32_t round = 0; round < count; ++round) CZNCmdUI::Execute();
}

// --- CZNCmdDefault ---

void* CZNCmdDefault::IsKindOf(const char* name) {
  if (name == s_className || name == CZNCmdUser::s_className) return this;
  return CObject::IsKindOf(name);
}

void CZNCmdDefault::Execute() {
  std::vector<uint16_t> handles = SelectionOf(player);
  if (handles.empty()) return;
  // A selected unit with a talk request for the target goes and talks
  // instead. Decided here, as the order runs on every machine and in the
  // replay, since the request list is game state.
  if (target != 0xFFFF && g_convWaitList) {
    const std::deque<uint16_t> candidates(handles.begin(), handles.end());
    // A true result ends the order here: no group command follows and the interface is not
    // refreshed.
    if (g_convWaitList->OrderGoTalk(target, candidates)) return;
  }
  ExecuteGroupCommand(handles, TPoint{x, y}, target, replace, modifier, GetPlayerId());
  UpdateSelectionStandIn();
}

// --- CZNCmdImmediate ---

void* CZNCmdImmediate::IsKindOf(const char* name) {
  return name == s_className ? this : CZNCmdBase::IsKindOf(name);
}
