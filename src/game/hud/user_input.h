// The local input controller: what the player picked on the map and the
// first step of every order. It keeps four selections:
//   primary    what the user picked;
//   secondary  the live preview of a drag box, merged into the primary on
//              release;
//   committed  the copy last sent to the player record by selection
//              commands;
//   current    primary plus secondary: what is marked (0x10000) and shown.
// Before any order it commits: CZNCmdSelFilter, then CZNCmdSelRemove and
// CZNCmdSelAdd with the handles that changed, so the record's selection at
// the order's tick is the one the player saw. Picks read this machine's
// view; state changes only through the queued commands.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "game/gameplay/selection.h"

class CZNPersistStream;
class CZNPlayer;
class CZNScriptObj;

// Map mouse events (map-window coordinates).
enum UserInputEvent : int32_t {
  kInputEnter = 0,
  kInputLeave,
  kInputMove,
  kInputLDown,
  kInputLUp,
  kInputLDouble,
  kInputRDown,
  kInputMUp,
  kInputWheel,
};

class UserInput {
 public:
  UserInput();
  ~UserInput();
  UserInput(const UserInput&) = delete;
  UserInput& operator=(const UserInput&) = delete;

  // Owner of the four selections: the local player record.
  void SetPlayer(CZNPlayer* player);
  CZNPlayer* GetPlayer() const { return m_player; }

  // Adds a visible, selectable object to the primary selection.
  void Select(CZNScriptObj* object, bool refreshNow);
  void Deselect(uint16_t handle, bool refreshNow);
  void ClearSelection(bool refreshNow);
  // Rebuilds the current selection from primary and secondary and moves the
  // selected marks; true when its handles changed.
  bool UpdateSelection(bool refreshNow);
  // Queues the selection commands that bring the record to the primary.
  void CommitSelection();
  // After a change of diplomacy: re-adds primary and secondary.
  void RefreshSelections(bool refreshNow);
  // A selected object changed owner: one re-evaluation at the next frame,
  // however many owners changed before it.
  void RequestOwnerRefresh() { m_ownerRefresh = 1; }
  // The frame's step: runs a requested re-evaluation.
  void ProcessPending();
  uint32_t GetOwnerRefreshCount() const { return m_ownerRefreshes; }
  // An object leaves the map: out of every selection at once.
  void OnObjectRemoved(uint16_t handle);
  // The record's selection becomes the primary (a new local player).
  void RestoreSelectionFromPlayer();
  // A map mouse event at a map-window point, with Shift and Ctrl held;
  // `n` is the wheel's notches. Answers 1 when it was used.
  int32_t OnMapMouseEvent(int32_t event, int32_t x, int32_t y, int32_t n, bool shift, bool ctrl);
  // Queues the default order of the selection at the map point on the
  // target (0xFFFF: the ground).
  void IssueDefault(uint16_t target, const TPoint& point, bool shift, bool ctrl);

  // Section "UserInput": the four selections and the blocked flag.
  void Persist(CZNPersistStream* stream);

  // Blocks input (a replay playing back, the end of a game).
  void SetBlocked(bool blocked) { m_blocked = blocked ? 1 : 0; }
  bool IsBlocked() const { return m_blocked != 0; }

  CZNSelection primary;
  CZNSelection secondary;
  CZNSelection committed;
  CZNSelection current;

 private:
  TPoint WindowToMap(int32_t x, int32_t y) const;
  CZNScriptObj* PickAt(const TPoint& mapPoint) const;
  void SelectBox(const TPoint& a, const TPoint& b, bool add);
  void Mark(const std::vector<uint16_t>& handles, bool on);

  CZNPlayer* m_player = nullptr;
  int32_t m_blocked = 0;
  int32_t m_dragging = 0;
  TPoint m_dragStart{0, 0};
  uint32_t m_wheelAt = 0;
  int32_t m_ownerRefresh = 0;
  uint32_t m_ownerRefreshes = 0;
};

// The running game's controller (made with the game screen), or null.
UserInput* GetUserInput();
void SetUserInput(UserInput* input);
