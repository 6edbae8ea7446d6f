// CZNConvWaitList: the talk requests of the running game.
//
// A mission script asks for a meeting: "a unit of this set should go and
// talk to a unit of that set" (AddRequest with two ends). An end is a query
// handle (the end holds what the query holds) or the handle of one scripted
// object; a handle that names nothing, or an object of another kind, holds
// nothing, so stale ends are harmless.
//
// The road of one request:
//   1. the mission script adds (qs, qt) and polls GetRequestState until it
//      answers 1 (or gives up and removes the request itself);
//   2. the player orders a selected source unit onto a target: the input
//      controller asks OrderGoTalk, which records the pair and gives the
//      unit the order "go_talk" toward the target;
//   3. the order's script, on arrival, calls MarkArrived and waits while
//      IsWaiting answers 0;
//   4. the mission script sees state 1, removes the request and runs its
//      conversation with the two units.
//
// Entries keep insertion order; searches take the first match. The one
// list of the game is g_convWaitList (CreateConvWaitList,
// DeleteConvWaitList); it is saved with the game state. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "game/scriptapi/script_rules.h"

class CHandleObject;
class CZNPersistStream;

struct WaitInfo {
  int32_t cango = 0;              // 1 once the source arrived (saved as 8 bits)
  uint16_t querysrc = 0xFFFF;     // source end: query or single object
  uint16_t querytarget = 0xFFFF;  // target end: query or single object
  uint16_t objsource = 0xFFFF;    // the unit sent; 0xFFFF until one was sent
  uint16_t objtarget = 0xFFFF;    // the character it was sent to
};

class CZNConvWaitList {
 public:
  CZNConvWaitList() = default;
  virtual ~CZNConvWaitList() = default;
  CZNConvWaitList(const CZNConvWaitList&) = delete;
  CZNConvWaitList& operator=(const CZNConvWaitList&) = delete;

  // Whether some entry's target end holds the target and its source end
  // holds one of the candidates (false when the handle names nothing).
  virtual bool HasRequest(uint16_t target, const std::deque<uint16_t>& candidates);
  // Sends the first matching candidate that can go: an open entry (cango
  // 0), the candidate alive, the target in its sight and its running order
  // not "go_talk". Records the pair and gives the order; true when sent.
  virtual bool OrderGoTalk(uint16_t target, const std::deque<uint16_t>& candidates);
  // Appends {0, qs, qt, 0xFFFF, 0xFFFF}; equal requests may repeat.
  virtual void AddRequest(uint16_t qs, uint16_t qt);
  // Removes the first entry of this pair of ends; true when one went.
  virtual bool RemoveRequest(uint16_t qs, uint16_t qt);
  // 2: no entry of these ends; 1: arrived, *s and *t set to the pair;
  // 0: still open, outputs untouched.
  virtual int32_t GetRequestState(uint16_t qs, uint16_t qt, uint16_t* s, uint16_t* t);
  // 0 while an arrived entry holds this pair, 1 otherwise.
  virtual int32_t IsWaiting(uint16_t s, uint16_t t);
  // The first open entry with this pair becomes arrived. False when either
  // object is missing or dead, or no such entry exists.
  virtual bool MarkArrived(uint16_t s, uint16_t t);
  // Every member of every source (target) end, ascending, without repeats.
  virtual void CollectSources(std::deque<uint16_t>* out);
  virtual void CollectTargets(std::deque<uint16_t>* out);
  // The members of the target ends of the entries whose source end holds
  // the object, ascending, without repeats; empty for a null object.
  virtual void CollectTargetsOf(CHandleObject* object, std::deque<uint16_t>* out);
  // Section "WaitList": "Length", then per entry section "WaitInfo" with
  // "cango" (8 bits), "querysrc", "querytarget", "objsource", "objtarget".
  // Loading appends the entries in order; a length larger than the bytes
  // left throws "INVALIDFORMAT" and leaves the list as it was.
  virtual void Persist(CZNPersistStream* stream);

  const std::vector<WaitInfo>& Entries() const { return m_entries; }

 private:
  // From entry `from` on: the index of the first entry whose target end
  // holds the target and whose source end yields a candidate (*candidate),
  // or -1.
  int32_t FindMatch(size_t from, uint16_t target, const std::deque<uint16_t>& candidates,
                    uint16_t* candidate) const;

  std::vector<WaitInfo> m_entries;
};

// Whether an end (query or single-object handle) holds the object handle.
bool ConvEndContains(uint16_t end, uint16_t handle);
// Appends an end's members: the query's result, or the object's handle.
void AppendConvEndMembers(uint16_t end, std::deque<uint16_t>* out);

// The game's list, or null.
extern CZNConvWaitList* g_convWaitList;
// CreateConvWaitList (unless it exists), DeleteConvWaitList (clears the
// pointer) and the requests of the script functions (AddConvRequest,
// RemoveConvRequest, GetConvRequestState, MarkConvArrived, IsConvWaiting):
// game/scriptapi/script_rules.h.
// The game's save and load of the list: creates it when loading finds none.
void PersistConvWaitList(CZNPersistStream* stream);
