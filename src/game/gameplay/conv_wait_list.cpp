/*
 * Keeps a list of requests for a source to talk to a target, where either end is the handle of a
 * query or of a single script object. A request starts with AddRequest; OrderGoTalk picks a
 * fitting source object, gives it a "go_talk" command and notes the pair in the entry. MarkArrived
 * then sets cango from 0 to 1 for that pair, and GetRequestState hands the pair out. An entry
 * stays until RemoveRequest takes it away. The free functions at the end work on one shared list,
 * which the request calls create on first use.
 */
#include "game/gameplay/conv_wait_list.h"

#include <algorithm>

#include "foundation/object.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/query.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

CZNConvWaitList* g_convWaitList = nullptr;

namespace {

// std::unique removes only neighbours that are equal, so the sort must come first: 7, 3, 7 becomes
// 3, 7.
void SortUnique(std::deque<uint16_t>* out) {
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
}

// Bytes an entry takes at least in the binary form: 1 + 4 handles of 2.
constexpr uint32_t kWaitInfoBytes = 9;

}  // namespace

// The end is resolved on each call, so a query answers with its members of the moment. An end that
// is neither query nor script object contains nothing.
bool ConvEndContains(uint16_t end, uint16_t handle) {
  CHandleObject* o = GetObjectByHandle(end);
  if (auto* q = KindOf<CZNAQuery>(o)) return q->Contains(handle);
  if (KindOf<CZNScriptObj>(o)) return end == handle;
  return false;
}

// Lists what ConvEndContains tests, so the two must treat the kinds of end alike. It appends
// without clearing and may add duplicates, which the callers remove with SortUnique.
void AppendConvEndMembers(uint16_t end, std::deque<uint16_t>* out) {
  CHandleObject* o = GetObjectByHandle(end);
  if (auto* q = KindOf<CZNAQuery>(o)) {
    const ObjList& result = q->GetResult();
    out->insert(out->end(), result.handles.begin(), result.handles.end());
  } else if (KindOf<CZNScriptObj>(o)) {
    out->push_back(end);
  }
}

// Returns the index of the first entry at or after `from` whose target end contains the target and
// whose source end contains a candidate, or -1. The value of cango plays no part. *candidate is
// written only on a match.
int32_t CZNConvWaitList::FindMatch(size_t from, uint16_t target, const std::deque<uint16_t>& candidates,
                                   uint16_t* candidate) const {
  for (size_t i = from; i < m_entries.size(); ++i) {
    const WaitInfo& e = m_entries[i];
    if (!ConvEndContains(e.querytarget, target)) continue;
    CHandleObject* src = GetObjectByHandle(e.querysrc);
    if (auto* q = KindOf<CZNAQuery>(src)) {
      // The order of the candidates decides: the first one in the query is taken, even if others
      // fit too.
      for (uint16_t c : candidates) {
        if (q->Contains(c)) {
          *candidate = c;
          return static_cast<int32_t>(i);
        }
      }
    } else if (KindOf<CZNScriptObj>(src)) {
      if (std::find(candidates.begin(), candidates.end(), e.querysrc) != candidates.end()) {
        *candidate = e.querysrc;
        return static_cast<int32_t>(i);
      }
    }
  }
  return -1;
}

bool CZNConvWaitList::HasRequest(uint16_t target, const std::deque<uint16_t>& candidates) {
  if (!GetObjectByHandle(target)) return false;
  uint16_t candidate = 0xFFFF;
  // Entries already marked as arrived count as well, since FindMatch ignores cango.
  return FindMatch(0, target, candidates, &candidate) >= 0;
}

bool CZNConvWaitList::OrderGoTalk(uint16_t target, const std::deque<uint16_t>& candidates) {
  auto* t = KindOf<CZNMapObj>(GetObjectByHandle(target));
  if (!t) return false;
  uint16_t candidate = 0xFFFF;
  // Each entry offers a single candidate. If that one is refused, the search goes on with the next
  // entry, not with the entry's next candidate.
  for (int32_t i = FindMatch(0, target, candidates, &candidate); i >= 0;
       i = FindMatch(static_cast<size_t>(i) + 1, target, candidates, &candidate)) {
    WaitInfo& e = m_entries[static_cast<size_t>(i)];
    // The pair of this entry has arrived and must not be overwritten by a new order.
    if (e.cango != 0) continue;
    auto* s = KindOf<CZNScriptObj>(GetObjectByHandle(candidate));
    // Skips a source that cannot see the target, and one already on its way to a talk, which a new
    // order would disturb.
    if (!s || !s->IsInSightRange(t) || s->GetMethod() == "go_talk") continue;
    CmdArgs args;
    args.target = target;
    CZNCmd* order = CreateCommand(s, "go_talk", 2, args);
    // A class without the method cannot go: the next entry is tried.
    if (!order) continue;
    // The pair is stored before the command is given, so a MarkArrived call made from inside
    // GiveCommand would already find it.
    e.objsource = candidate;
    e.objtarget = target;
    // A refused command still belongs to this function and is deleted here. The result is true
    // even then, and the pair stays noted.
    if (!s->GiveCommand(order, true)) delete order;
    return true;
  }
  return false;
}

// Equal requests are not merged: adding a pair twice makes two entries, which need two removals.
void CZNConvWaitList::AddRequest(uint16_t qs, uint16_t qt) {
  WaitInfo e;
  e.querysrc = qs;
  e.querytarget = qt;
  m_entries.push_back(e);
}

bool CZNConvWaitList::RemoveRequest(uint16_t qs, uint16_t qt) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->querysrc == qs && it->querytarget == qt) {
      // The erase makes the iterator invalid, so the function returns at once. Only the first
      // equal entry goes.
      m_entries.erase(it);
      return true;
    }
  }
  return false;
}

// Gives 0 while the request is pending, 1 once the pair has arrived and 2 when there is no such
// request. The first equal entry decides; s and t may be null and are written only with result 1.
int32_t CZNConvWaitList::GetRequestState(uint16_t qs, uint16_t qt, uint16_t* s, uint16_t* t) {
  for (const WaitInfo& e : m_entries) {
    if (e.querysrc != qs || e.querytarget != qt) continue;
    if (e.cango != 1) return 0;
    if (s) *s = e.objsource;
    if (t) *t = e.objtarget;
    return 1;
  }
  return 2;
}

// Mind the sense of the result: 0 means an entry with this very pair has arrived, 1 means there is
// none.
int32_t CZNConvWaitList::IsWaiting(uint16_t s, uint16_t t) {
  for (const WaitInfo& e : m_entries)
    if (e.cango == 1 && e.objsource == s && e.objtarget == t) return 0;
  return 1;
}

bool CZNConvWaitList::MarkArrived(uint16_t s, uint16_t t) {
  CHandleObject* so = GetObjectByHandle(s);
  CHandleObject* to = GetObjectByHandle(t);
  // A dead or vanished partner on either side leaves the entry pending, so it can be ordered
  // again.
  if (IsDeadOrNull(so) || IsDeadOrNull(to)) return false;
  for (WaitInfo& e : m_entries) {
    // Only a pending entry matches, so a repeated call for the same pair returns false unless a
    // second entry holds it.
    if (e.cango == 0 && e.objsource == s && e.objtarget == t) {
      e.cango = 1;
      return true;
    }
  }
  return false;
}

// Several entries can name the same objects, so the result is sorted and freed of duplicates, as
// in the two functions below.
void CZNConvWaitList::CollectSources(std::deque<uint16_t>* out) {
  out->clear();
  for (const WaitInfo& e : m_entries) AppendConvEndMembers(e.querysrc, out);
  SortUnique(out);
}

void CZNConvWaitList::CollectTargets(std::deque<uint16_t>* out) {
  out->clear();
  for (const WaitInfo& e : m_entries) AppendConvEndMembers(e.querytarget, out);
  SortUnique(out);
}

void CZNConvWaitList::CollectTargetsOf(CHandleObject* object, std::deque<uint16_t>* out) {
  out->clear();
  if (!object) return;
  // Gathers the targets of every request whose source end includes the object, whatever its state.
  for (const WaitInfo& e : m_entries)
    if (ConvEndContains(e.querysrc, object->handle)) AppendConvEndMembers(e.querytarget, out);
  SortUnique(out);
}

// Saving and loading must go through the same fields in the same order: the length, then for each
// entry cango and four handles.
void CZNConvWaitList::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "WaitList");
  int32_t length = static_cast<int32_t>(m_entries.size());
  stream->PersistLong(&length, "Length");
  if (!stream->IsLoading()) {
    for (WaitInfo& e : m_entries) {
      TPersistSection info(stream, "WaitInfo");
      // Stored as a single byte, so cango must stay within 0 to 255 to survive a save.
      uint8_t cango = static_cast<uint8_t>(e.cango);
      stream->PersistByte(&cango, "cango");
      stream->PersistHandle(&e.querysrc, "querysrc");
      stream->PersistHandle(&e.querytarget, "querytarget");
      stream->PersistHandle(&e.objsource, "objsource");
      stream->PersistHandle(&e.objtarget, "objtarget");
    }
    return;
  }
  // The count comes from outside: it must fit in what is left of the file.
  if (length < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
  // Checked before the vector is allocated, so a damaged length cannot ask for huge memory: 3
  // entries need at least 27 bytes.
  stream->CheckCount(static_cast<uint32_t>(length), kWaitInfoBytes);
  // Entries are read into a separate list first; if the stream throws halfway, m_entries is
  // unchanged.
  std::vector<WaitInfo> loaded(static_cast<size_t>(length));
  for (WaitInfo& e : loaded) {
    TPersistSection info(stream, "WaitInfo");
    uint8_t cango = 0;
    stream->PersistByte(&cango, "cango");
    e.cango = cango;
    stream->PersistHandle(&e.querysrc, "querysrc");
    stream->PersistHandle(&e.querytarget, "querytarget");
    stream->PersistHandle(&e.objsource, "objsource");
    stream->PersistHandle(&e.objtarget, "objtarget");
  }
  // Loaded entries are added behind existing ones, so the list should be empty beforehand if only
  // the saved requests are wanted.
  m_entries.insert(m_entries.end(), loaded.begin(), loaded.end());
}

// Does nothing when the list exists, so the functions below can call it each time without losing
// requests.
void CreateConvWaitList() {
  if (!g_convWaitList) g_convWaitList = new CZNConvWaitList();
}

void DeleteConvWaitList() {
  delete g_convWaitList;
  // Cleared so that the next request starts a fresh list instead of using the deleted one.
  g_convWaitList = nullptr;
}

void AddConvRequest(uint16_t source, uint16_t target) {
  CreateConvWaitList();
  g_convWaitList->AddRequest(source, target);
}

bool RemoveConvRequest(uint16_t source, uint16_t target) {
  CreateConvWaitList();
  return g_convWaitList->RemoveRequest(source, target);
}

int32_t GetConvRequestState(uint16_t source, uint16_t target, uint16_t* sourceOut, uint16_t* targetOut) {
  CreateConvWaitList();
  return g_convWaitList->GetRequestState(source, target, sourceOut, targetOut);
}

bool MarkConvArrived(uint16_t source, uint16_t target) {
  CreateConvWaitList();
  return g_convWaitList->MarkArrived(source, target);
}

int32_t IsConvWaiting(uint16_t source, uint16_t target) {
  CreateConvWaitList();
  return g_convWaitList->IsWaiting(source, target);
}

void PersistConvWaitList(CZNPersistStream* stream) {
  // Loading may come before the first request, so the list is created here; saving writes the list
  // that exists.
  if (stream->IsLoading()) CreateConvWaitList();
  g_convWaitList->Persist(stream);
}
