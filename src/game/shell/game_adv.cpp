/*
 * Runs the adventure game: a party of units walks between the maps of one campaign while the maps
 * it leaves are kept as compressed worlds in a block file mounted under a prefix. ChangeMap lifts
 * the party into a CZNPartyList, stores the running world, builds or restores the target and
 * places the party there; if the restore fails, ReturnToMap brings the old map back. The
 * visited-map set must agree with the worlds in the store, since it decides between a fresh
 * InitData and RestoreWorld. Save packs the game state and a copy of the store into one block
 * file, and Load checks both before the running game ends.
 */
#include "game/shell/game_adv.h"

#include "game/gameplay/quest_log.h"

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "foundation/safe_write.h"
#include "game/movement/pathfinder.h"
#include "game/objects/area.h"
#include "game/objects/building_kinds.h"
#include "game/objects/cmd.h"
#include "game/objects/hero.h"
#include "game/objects/holder.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/store_bin.h"
#include "game/shell/game_description.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/save_game.h"
#include "game/shell/startup_failure.h"
#include "game/shell/game_screen.h"
#include "game/view/view.h"
#include "persist/file_blob.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/bfhp.h"
#include "storage/compressed_file.h"
#include "storage/hpfs.h"
#include "storage/lzis_file.h"

DM_DEFINE_CLASS(CZNGameAdv)

const char kAdventureStoreFile[] = "currentadv.bfhp";
// Mount prefix of the running adventure's store; a world's path is this prefix, the map's name and
// ".svg". It stays mounted from MountGameFolder until the folder is unmounted or the game is
// destroyed.
const char kAdventureStorePrefix[] = "AdvSave/";
// Mount prefix of a save file, in place just for the length of one Save or Load. It must differ
// from the store's prefix because both can be mounted at the same time.
const char kAdventureSavePrefix[] = "AdvSaveGame/";

namespace {

constexpr uint32_t kStoreBlockSize = 4096;
// The test is strict, so 500 passes and 501 does not. With the anchor 300 past the centre in y, a
// point 200 before the centre still counts as close, and one 201 before it does not.
constexpr int32_t kAnchorReach = 501;  // party units stand closer than this to the anchor

// One registry entry that listed a unit when it left its map. Place uses these to enter the unit
// into the new map's registries; PlaceBack does not need them, because the old map's entries still
// name the placeholder's handle.
struct PartyMembership {
  std::string name;
  int32_t group = 0;  // 1 group, 0 named object
};

// A unit in transit. The list owns the unit while the pointer is set; Place and PlaceBack null the
// pointer as they take the unit over, so the destructor cannot delete a unit that already stands
// on a map.
struct CarriedUnit {
  TPoint from;
  CZNScriptObj* unit = nullptr;
  // The handle its placeholder keeps on the map it left, or kNoHandle.
  uint16_t handle = kNoHandle;
  std::vector<PartyMembership> memberships;
};

int32_t Distance(const TPoint& a, const TPoint& b) {
  const int64_t dx = a.x - b.x, dy = a.y - b.y;
  // The squares are taken in 64 bits because IntSqrt accepts 32. Offsets 300 and 400 give 250000
  // and so 500; a square sum beyond 32 bits returns 65536, more than any root of a 32-bit number,
  // so it still compares as farther.
  const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
  return d2 > 0xFFFFFFFFu ? 0x10000 : static_cast<int32_t>(IntSqrt(static_cast<uint32_t>(d2)));
}

bool Holds(CZNAQuery* query, uint16_t handle) {
  if (!query) return false;
  for (uint16_t h : query->GetResult().handles)
    if (h == handle) return true;
  return false;
}

const char* ClassIdOf(const CZNScriptObj* o) {
  const CZNScriptClass* c = o ? o->GetScriptClass() : nullptr;
  return c ? c->GetId().c_str() : "";
}

// Copies a whole file into an open one (the replacing writer's body).
const char* CopyInto(CFile* to, const char* from) {
  const char* err = nullptr;
  std::unique_ptr<CFile> source(FileOpen(from, FILE_MODE_READ, &err));
  if (!source) return err ? err : ERR_FILENOTFOUND;
  std::vector<uint8_t> chunk(kStoreBlockSize);
  for (uint32_t left = source->GetSize(); left > 0;) {
    const uint32_t want = left < kStoreBlockSize ? left : kStoreBlockSize;
    uint32_t got = 0;
    if ((err = source->Read(chunk.data(), want, &got))) return err;
    if (got != want) return ERR_EOF;
    uint32_t put = 0;
    if ((err = to->Write(chunk.data(), got, &put))) return err;
    if (put != got) return ERR_WRITEFAIL;
    left -= got;
  }
  return nullptr;
}

// Reads a whole file (up to a save body's size).
const char* ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  const char* err = nullptr;
  std::unique_ptr<CFile> f(FileOpen(path, FILE_MODE_READ, &err));
  if (!f) return err ? err : ERR_FILENOTFOUND;
  const uint32_t size = f->GetSize();
  // The size comes from the file, so it is bounded before memory is reserved for it.
  if (size > kMaxSaveBodySize) return ERR_INVALIDFORMAT;
  out->resize(size);
  uint32_t got = 0;
  // An empty file skips the read, as an empty vector may have no buffer to pass, and succeeds with
  // zero bytes.
  if (size && (err = f->Read(out->data(), size, &got))) return err;
  return got == size ? nullptr : ERR_EOF;
}

// Copies one file into another through the file hooks (the destination
// created or emptied).
const char* CopyFile(const char* to, const char* from) {
  const char* err = nullptr;
  // The destination is opened before the source, so a source that cannot be opened leaves an empty
  // destination behind. Callers have to treat the target as worthless after an error.
  std::unique_ptr<CFile> dest(FileOpen(to, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err));
  if (!dest) return err ? err : ERR_OPENFAIL;
  if ((err = CopyInto(dest.get(), from))) return err;
  return dest->Flush();
}

// The file-name part of a path.
std::string FileNameOf(const char* path) {
  std::string p = path ? path : "";
  // Cuts at either kind of slash, so "saves/slot1.sav" and "saves\slot1.sav" both give
  // "slot1.sav". A path without a slash is returned whole, and a null path gives an empty name.
  const size_t cut = p.find_last_of("/\\");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

// Passes writes to its base and keeps the CRC-32 of every byte written
// (the "check" of a stored world).
class CCheckedWriteFile : public CFile {
 public:
  // The base must outlive this wrapper: each call is passed on to it, and the wrapper is marked
  // open with the base's own mode without opening anything.
  explicit CCheckedWriteFile(CFile* base) : CFile(base, false) {
    m_open = 1;
    m_openMode = base->GetOpenMode();
  }
  const char* Write(const void* b, uint32_t n, uint32_t* out) override {
    uint32_t put = 0;
    const char* err = m_base->Write(b, n, &put);
    // The sum runs over the bytes the base accepted, not those requested, so after a short write
    // it still describes what was written.
    check = static_cast<uint32_t>(crc32(check, static_cast<const uint8_t*>(b), put));
    if (out) *out = put;
    return err;
  }
  uint32_t GetSize() override { return m_base->GetSize(); }
  uint32_t Tell() override { return m_base->Tell(); }
  const char* Flush() override { return m_base->Flush(); }
  // zlib's crc32 with a null buffer returns the starting value for a running sum. The result has
  // to equal SaveBodyCheck over the same bytes, because ReadWorld compares the two.
  uint32_t check = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
};

// Reads a stored world whole from an open (compressed) file and checks its
// "check": *body then holds the bytes before it. The file is taken.
const char* ReadWorld(CFile* stored, std::vector<uint8_t>* body) {
  // Taken before the file is handed to the decompressor, because the bound below needs the
  // compressed size, not the expanded one.
  const uint32_t storedSize = stored->GetSize();
  const char* err = nullptr;
  std::unique_ptr<CFile> file(OpenDecompressing(stored, FILE_MODE_READ, &err));
  if (!file) return err ? err : ERR_INVALIDFORMAT;
  const uint32_t size = file->GetSize();
  // As a save's body: bounded, and no more than the stored bytes expand to.
  if (size < 16 || size > kMaxSaveBodySize || uint64_t{size} > uint64_t{storedSize} * kLzisMaxExpansion)
    return ERR_INVALIDFORMAT;
  body->resize(size);
  uint32_t got = 0;
  if ((err = file->Read(body->data(), size, &got))) return err;
  if (got != size) return ERR_EOF;
  const uint8_t* c = body->data() + size - 4;
  // The check is stored with its low byte first: 78 56 34 12 reads as 0x12345678. The top byte is
  // made unsigned before the shift, as a value of 0x80 or more would not fit a signed int.
  const uint32_t check = c[0] | (c[1] << 8) | (c[2] << 16) | (static_cast<uint32_t>(c[3]) << 24);
  // The check does not cover itself, so it is cut off before the sum is taken. RestoreWorld also
  // relies on this: it demands that no bytes remain after the world.
  body->resize(size - 4);
  return SaveBodyCheck(body->data(), body->size()) == check ? nullptr : ERR_INVALIDFORMAT;
}

}  // namespace

// The party while it moves between maps: built for one change of map and
// deleted once the party is placed. Units it still carries when deleted
// (a failed change of map) are deleted with it.
class CZNPartyList : public CObject {
 public:
  ~CZNPartyList() override {
    for (CarriedUnit& c : units) delete c.unit;
  }
  void Store(CZNGameAdv* game);
  // Places every carried unit in the shape (circle, or rectangle bounds),
  // at least `minDistance` from its centre.
  void Place(CZNGameAdv* game, const TCircleArea* circle, const TRect& bounds, int32_t minDistance);
  // Puts every carried unit back where it stood on the map it left (that
  // map restored from its stored world), under its placeholder's handle.
  void PlaceBack(CZNGameAdv* game);
  bool Empty() const { return units.empty(); }

  std::vector<CarriedUnit> units;
  // Pointers rather than handles, because a unit's handle changes during the move while the object
  // itself stays the same.
  std::vector<CZNScriptObj*> controlGroups[10];
  std::vector<std::pair<CZNUnit*, CZNUnit*>> heroLinks;  // unit, hero; party order

 private:
  // Army units attach to their heroes again, the local player's control
  // groups come back, and the list is empty.
  void Finish(CZNGameAdv* game);
};

// Takes the party off the map in two passes. The first records and breaks the hero links while
// every handle still leads to its unit; the second clones, swaps handles and removes units. In a
// single pass, a unit could look up a hero that had already left and find the placeholder.
void CZNPartyList::Store(CZNGameAdv* game) {
  CZNPlayer* local = game->GetLocalPlayer();
  for (int32_t k = 0; k < 10; ++k) {
    controlGroups[k].clear();
    if (!local) continue;
    for (uint16_t h : local->groups[k].CopyHandles()) {
      auto* unit = KindOf<CZNUnit>(GetObjectByHandle(h));
      // Living party members alone are remembered; other units in a control group stay with the
      // map being left.
      if (unit && !IsDeadOrNull(unit) && (unit->dwFlags & kMapObjPartyMember)) controlGroups[k].push_back(unit);
    }
  }
  DebugTrace("\nStoring party before moving to another map:\n");
  // A copy of the list, so the loops do not depend on the party staying unchanged while units are
  // detached and removed.
  const std::deque<uint16_t> party = game->GetParty().handles;
  for (uint16_t h : party) {
    auto* unit = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (!unit || !(unit->dwFlags & kMapObjUnit)) continue;
    DebugTrace("Party unit of class %s, handle is %d\n", ClassIdOf(unit),
               static_cast<int32_t>(h));
    if (unit->hero == kNoHandle) continue;
    auto* hero = KindOf<CZNUnit>(GetObjectByHandle(unit->hero));
    // The link is recorded just when the hero travels too. The unit is detached in either case,
    // since a hero left behind cannot lead it on another map.
    if (hero && (hero->dwFlags & kMapObjPartyMember)) {
      DebugTrace("-- AIP unit %d -> hero %d\n", static_cast<int32_t>(h), static_cast<int32_t>(unit->hero));
      bool known = false;
      for (auto& link : heroLinks)
        if (link.first == unit) {
          link.second = hero;
          known = true;
        }
      if (!known) heroLinks.emplace_back(unit, hero);
    }
    unit->DetachHero();
  }
  NameRegistry* groups = GetGroupsRegistry();
  NameRegistry* named = GetNamedObjectsRegistry();
  for (uint16_t h : party) {
    auto* w = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (!w) continue;
    CarriedUnit carried;
    carried.from = w->GetEffectivePos();
    carried.unit = w;
    // Memberships by the handle the registries list.
    for (NameRegistry* registry : {groups, named}) {
      if (!registry) continue;
      for (const auto& [name, query] : registry->Entries())
        if (Holds(query, h)) carried.memberships.push_back({name, registry == groups ? 1 : 0});
    }
    // The placeholder keeps the unit's old handle and name on this map.
    auto* u = KindOf<CZNScriptObj>(w->Clone());
    // A hero's army takes the clone's handle as its hero's, before the
    // handles are swapped.
    if (auto* wh = KindOf<CZNHero>(w); wh && u)
      for (uint16_t ah : wh->army.handles)
        if (auto* au = KindOf<CZNUnit>(GetObjectByHandle(ah))) au->hero = static_cast<uint16_t>(u->handle);
    // A unit inside a holder leaves it; neither it nor its placeholder is
    // inside anything afterwards.
    if (auto* wu = KindOf<CZNUnit>(w); wu && wu->holder != 0xFFFF) {
      // The holder is told first, while the unit still has the handle under which the holder lists
      // it.
      if (auto* holder = KindOf<CZNHolder>(GetObjectByHandle(wu->holder))) holder->RemoveUnit(wu->handle);
      wu->holder = 0xFFFF;
      if (auto* uu = KindOf<CZNUnit>(u)) uu->holder = 0xFFFF;
    }
    if (u) {
      // Noted before the swap, while the unit still owns it. If the unit has 12 and its clone 57,
      // the clone answers to 12 afterwards, and PlaceBack looks for the placeholder under 12.
      carried.handle = w->handle;
      SwapObjectHandles(w, u);
      // The name goes with the old handle: this map's named entry then leads to the placeholder,
      // and the unit travels without a link to a query of the map it leaves.
      u->SetNameQuery(w->GetNameQuery());
      w->SetNameQuery(kNoHandle);
      u->ClearCommands(true);
      u->SetPos(kNowhere, true, true);
      ScriptObjStoreBin::Add(u);
    } else {
      delete u;
    }
    // Off the map, no threads, no handle: the unit lives in the store.
    w->Remove();
    // The flag is taken off for the journey; AddPartyMember sets it again once the unit has its
    // new handle.
    w->RemoveFlags(kMapObjPartyMember);
    units.push_back(std::move(carried));
  }
}

// Places the units one after another around a shared anchor so that the party arrives together.
// The points come from the synchronised generator, so changing the number or order of draws
// changes the later results of that generator as well.
void CZNPartyList::Place(CZNGameAdv* game, const TCircleArea* circle, const TRect& bounds, int32_t d) {
  DebugTrace("Entering new map...");
  ScriptObjStoreBin::Dump();
  DebugTrace("\nPlacing party on new map:\n");
  const TPoint centre = circle ? TPoint{circle->x, circle->y}
                               : TPoint{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  CLcgRandom& random = game->GetSyncRandom();
  bool anchored = false;
  TPoint anchor{-1, -1};
  for (CarriedUnit& carried : units) {
    // Up to 30 tries per unit until an anchor exists, in a box about 100 wide that starts 250 past
    // the centre in y. A point whose pass bit 0 is set is rejected.
    for (int32_t t = 0; t < 30 && !anchored; ++t) {
      const TPoint p{centre.x - 50 + random.Range(0, 100), centre.y + 250 + random.Range(0, 100)};
      if (PassBitAt(p.x, p.y) & 1) continue;
      if (Distance(p, centre) >= d) {
        anchor = p;
        anchored = true;
      }
    }
    TPoint p = centre;
    bool found = false;
    for (int32_t t = 0; t < 1000 && !found; ++t) {
      p = RandomPassablePointIn(circle, bounds, 1000);
      if (Distance(p, centre) < d) continue;
      // Without an anchor from the box, the first point far enough from the centre becomes the
      // anchor, and the rest of the party gathers there.
      if (!anchored) {
        anchor = p;
        anchored = true;
        found = true;
      } else if (Distance(p, anchor) < kAnchorReach) {
        found = true;
      }
    }
    // Second attempt, used when 1000 draws gave no point near the anchor: closeness is given up
    // and just the distance from the centre counts. If this fails too, the unit still goes to the
    // last point drawn, so it is not lost.
    for (int32_t t = 0; t < 1000 && !found; ++t) {
      p = RandomPassablePointIn(circle, bounds, 1000);
      if (Distance(p, centre) < d) continue;
      found = true;
      if (!anchored) {
        anchor = p;
        anchored = true;
      }
    }
    CZNScriptObj* unit = carried.unit;
    carried.unit = nullptr;
    DebugTrace("Party unit of class %s\n", ClassIdOf(unit));
    std::string name;
    for (const PartyMembership& m : carried.memberships)
      if (!m.group) {
        // The first personal name is enough to find the placeholder. A unit that belongs to groups
        // alone has none and gets a new handle below.
        name = m.name;
        break;
      }
    CZNScriptObj* kept = name.empty() ? nullptr : ScriptObjStoreBin::FindMatch(unit, name);
    // FindMatch's answer is checked again: it must be another object, carry exactly this name and
    // be a unit, before its handle is taken and the object deleted.
    if (kept && kept != unit && kept->GetName() == name && KindOf<CZNUnit>(kept)) {
      // The unit takes its placeholder's handle back: this map's scripts
      // and references address it again.
      ScriptObjStoreBin::Remove(kept);
      SwapObjectHandles(unit, kept);
      DebugTrace("--- unit found in storebin, stored handle is %d\n", static_cast<int32_t>(unit->handle));
      kept->SetNameQuery(kNoHandle);
      delete kept;
    } else {
      unit->handle = AllocSyncHandle(unit);
    }
    // The handle is settled by now, either taken back or newly allocated. That has to come first,
    // because AddPartyMember below records the handle as it stands.
    unit->StartBehaviorScript();
    unit->SetPos(p, true, true);
    unit->RecalcStats();
    for (const PartyMembership& m : carried.memberships) {
      if (m.group) {
        if (CZNGroupQuery* g = FindOrCreateGroup(m.name)) g->AddObject(unit);
        continue;
      }
      NameRegistry* registry = GetNamedObjectsRegistry();
      CZNAQuery* found = nullptr;
      // Find returns an error name or null, so the negation means that the name exists on this
      // map.
      if (registry && !registry->Find(m.name, &found)) {
        auto* q = KindOf<CZNNamedObjQuery>(found);
        if (!q) continue;
        const std::deque<uint16_t>& held = q->GetResult().handles;
        CHandleObject* current = held.empty() ? nullptr : GetObjectByHandle(held.front());
        if (current == unit) {
          // The entry already lists this unit, since the unit took back the handle stored there.
          // Just the link from the unit to its name is missing.
          unit->SetNameQuery(q->handle);
        } else if (IsDeadOrNull(current)) {
          // The holder of the name is dead or gone. Its handle is cleared first so that the name
          // leads to one unit and not to a stale entry as well.
          q->GetResult().handles.clear();
          q->AddObject(unit);
        } else {
          // A living object holds the name here: the unit stays unnamed.
          GetLog()->Write("Party unit: the name %s is taken on this map\n", m.name.c_str());
        }
      } else if (CZNNamedObjQuery* q = FindOrCreateNamedObject(m.name)) {
        q->AddObject(unit);
      }
    }
    game->AddPartyMember(unit);
  }
  Finish(game);
}

void CZNPartyList::PlaceBack(CZNGameAdv* game) {
  for (CarriedUnit& carried : units) {
    CZNScriptObj* unit = carried.unit;
    carried.unit = nullptr;
    // The bin is asked before the handle is resolved, so an object that merely has this number but
    // is no placeholder is not swapped and deleted.
    auto* kept = carried.handle != kNoHandle && ScriptObjStoreBin::Contains(carried.handle)
                     ? KindOf<CZNScriptObj>(GetObjectByHandle(carried.handle))
                     : nullptr;
    if (kept && kept != unit) {
      // Registries, groups and scripts of this map name the placeholder's
      // handle: the unit takes it, and its name, back.
      ScriptObjStoreBin::Remove(kept);
      SwapObjectHandles(unit, kept);
      unit->SetNameQuery(kept->GetNameQuery());
      kept->SetNameQuery(kNoHandle);
      delete kept;
    } else {
      unit->handle = AllocSyncHandle(unit);
    }
    unit->StartBehaviorScript();
    // No search for a free point as in Place: the map is the one stored a moment ago, so the unit
    // returns to its recorded position.
    unit->SetPos(carried.from, true, true);
    unit->RecalcStats();
    game->AddPartyMember(unit);
  }
  Finish(game);
}

// Must run after the last unit is placed: links and control groups are kept as pointers, and the
// handles read here are the new ones.
void CZNPartyList::Finish(CZNGameAdv* game) {
  for (auto& [unit, hero] : heroLinks) {
    DebugTrace("attaching unit %d to hero %d\n", static_cast<int32_t>(unit->handle), static_cast<int32_t>(hero->handle));
    CmdArgs args;
    args.target = hero->handle;
    if (CZNCmd* cmd = CreateCommand(unit, "attach", 2, args)) unit->GiveCommand(cmd, true);
  }
  if (CZNPlayer* local = game->GetLocalPlayer()) {
    for (int32_t k = 0; k < 10; ++k) {
      local->groups[k].Clear();
      for (CZNScriptObj* o : controlGroups[k]) local->groups[k].Add(o->handle);
    }
  }
  // The pointers were nulled while placing, so this drops records and no units.
  units.clear();
  heroLinks.clear();
  for (auto& list : controlGroups) list.clear();
}

// --- CZNGameAdv ---

CZNGameAdv::~CZNGameAdv() {
  delete m_partyStore;
  m_partyStore = nullptr;
  if (m_advStore) {
    // The mount is removed before its service is deleted, so no path leads to a freed object. The
    // same order holds wherever a mounted service is deleted in this code.
    FileUnmount(kAdventureStorePrefix);
    delete m_advStore;
    m_advStore = nullptr;
  }
  m_visitedMaps.clear();
}

const char* CZNGameAdv::Start(TZNBasicGameSettings* settings) {
  if (settings) {
    // The start player's race follows the chosen interface: zero gives race 0, anything else race
    // 1. This is written before the base Start so that it works with the final value, and the
    // index is checked against the 16 player slots.
    const CZNGameData& data = settings->gamedata;
    if (data.start_player >= 0 && data.start_player < 16)
      settings->playerdata[data.start_player].race = data.user_interface != 0 ? 1 : 0;
  }
  if (const char* err = CZNGame::Start(settings)) return err;
  delete m_partyStore;
  m_partyStore = nullptr;
  // A restored game skips adoption and the centring below, because its party and view belong to
  // the saved state.
  if (settings && !settings->restoring) AdoptFlaggedUnits();
  if (settings && !settings->restoring && g_view) {
    const TPoint s = MapToScreen(TPoint{m_mapData.startx, m_mapData.starty});
    g_view->CenterOn(s.x, s.y, nullptr);
  }
  return nullptr;
}

const char* CZNGameAdv::End() {
  delete m_partyStore;
  m_partyStore = nullptr;
  return CZNGame::End();
}

// Runs at most one command tick per frame: even if a slow frame used up several tick lengths, a
// single StartTick and pump Tick follow. Game time is read before Update so that AddLocalGameTime
// can work from the value at the start of the frame.
const char* CZNGameAdv::Frame() {
  if (const char* err = Play()) return err;
  const uint32_t now = RealTimeNow();
  const uint32_t before = m_gameTime.GetGameTime();
  m_gameTime.Update(now);
  if (m_gameTime.IsTickDone()) {
    m_gameTime.StartTick(kTickLength, 0);
    m_pump.Tick();
  }
  AddLocalGameTime(before);
  UpdateFps(now);
  return nullptr;
}

void CZNGameAdv::UpdateFps(uint32_t now) {
  if (now - m_lastPrintTime <= 1000) return;
  const uint32_t elapsed = now - m_lastPrintTime;
  // Frames per second times 100, kept in integers: 30 frames in 1200 ms give 3000000 / 1200 =
  // 2500, printed as 25.00.
  m_fps = (m_frameCounter - m_lastPrintFrame) * 100000u / elapsed;
  const GameTimeState& s = m_gameTime.State();
  char text[96];
  std::snprintf(text, sizeof(text), "FPS: %d.%02d Mem: %d K Tick: %d", static_cast<int32_t>(m_fps / 100),
                static_cast<int32_t>(m_fps % 100), 0, static_cast<int32_t>(s.tickGameEnd - s.tickGameStart));
  ShowFpsText(text);
  m_lastPrintTime = now;
  m_lastPrintFrame = m_frameCounter;
}

const char* CZNGameAdv::Pause(int32_t) {
  SetPause(1);
  return nullptr;
}
const char* CZNGameAdv::Resume(int32_t) {
  SetPause(0);
  return nullptr;
}
const char* CZNGameAdv::TogglePause(int32_t) {
  SetPause(!IsPaused());
  return nullptr;
}

namespace {

// The bytes of a new, empty adventure store (a block file of 4096-byte
// blocks), made in a scratch file beside the store and read back.
const char* EmptyAdventureStore(std::vector<uint8_t>* out) {
  const std::string scratch = std::string(kAdventureStoreFile) + ".new";
  auto* pool = new (std::nothrow) CBFHP();
  if (!pool) return ERR_ALLOCFAIL;
  const char* err = pool->Create(scratch.c_str(), kStoreBlockSize, kBfhpNoLimit);
  if (!err) err = pool->Flush();
  // Deleted before the read below, so the scratch file is no longer held open when it is read
  // back. The scratch file goes away on failure as well.
  delete pool;
  if (!err) err = ReadWholeFile(scratch.c_str(), out);
  FileDelete(scratch.c_str());
  if (err) {
    GetLog()->Error("A new adventure store could not be made (%s)", err);
    NoteFailedFile(std::string(kAdventureStoreFile) + ": the adventure store could not be written", err);
  }
  return err;
}

}  // namespace

const char* CZNGameAdv::MountGameFolder(const char* path) {
  if (const char* err = CZNGame::MountGameFolder(path)) return err;
  if (m_advStore) {
    FileUnmount(kAdventureStorePrefix);
    delete m_advStore;
    m_advStore = nullptr;
  }
  // A new adventure starts from an empty store, put in place whole before
  // it is opened: a full disk is found here, not at the next change of map.
  if (!g_shell.loading) {
    std::vector<uint8_t> empty;
    if (const char* err = EmptyAdventureStore(&empty)) return err;
    if (const char* err = ReplaceAdventureStore(empty)) return err;
  }
  auto* pool = new (std::nothrow) CBFHP();
  if (!pool) return ERR_ALLOCFAIL;
  const char* err = pool->Open(kAdventureStoreFile);
  if (err) {
    delete pool;
    return err;
  }
  // From here the service owns the pool: later failures delete the service alone, and deleting the
  // pool too would free it twice.
  auto* service = new (std::nothrow) CHPFS(pool);
  if (!service) {
    delete pool;
    return ERR_ALLOCFAIL;
  }
  if ((err = service->GetOpenError()) || (err = FileMount(kAdventureStorePrefix, service, 0))) {
    delete service;
    return err;
  }
  m_advStore = service;
  // During a load the set is left alone, since PersistState fills it from the save.
  if (!g_shell.loading) m_visitedMaps.clear();
  return nullptr;
}

const char* CZNGameAdv::UnmountGameFolder() {
  if (m_advStore) {
    FileUnmount(kAdventureStorePrefix);
    delete m_advStore;  // writes the store back
    m_advStore = nullptr;
  }
  return CZNGame::UnmountGameFolder();
}

const char* CZNGameAdv::FlushAdventureStore() {
  auto* hpfs = KindOf<CHPFS>(m_advStore);
  // Without a mounted store there is nothing to write, and null reports success.
  return hpfs ? hpfs->GetPool()->Flush() : nullptr;
}

bool CZNGameAdv::IsListedMap(const std::string& name) const {
  return GetMapList().count(name) != 0;
}

// Writes version, width, height, the world and last the check, compressed. ReadWorld and
// RestoreWorld depend on exactly this order.
const char* CZNGameAdv::SaveCurrentWorld() {
  const std::string path = std::string(kAdventureStorePrefix) + m_mapName + ".svg";
  const char* err = nullptr;
  CFile* stored = FileOpen(path.c_str(), FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
  if (!stored) return err ? err : ERR_OPENFAIL;
  // The writer takes over the stored file; it is deleted by hand just when the writer could not be
  // allocated.
  std::unique_ptr<CLzisFile> writer(new (std::nothrow) CLzisFile(stored, kLzisSaveBlockSize, kLzisSaveLevel, true));
  if (!writer) {
    delete stored;
    return ERR_NOTENOUGHMEM;
  }
  if (!writer->IsOpen()) return ERR_OPENFAIL;
  CCheckedWriteFile checked(writer.get());
  CZNPersistStreamSave stream;
  try {
    stream.Attach(&checked, false);
    int32_t version = kSaveVersion, sizex = m_mapData.width, sizey = m_mapData.height;
    if (CZNMap* map = GetCurrentMap()) {
      sizex = map->Width();
      sizey = map->Height();
    }
    stream.PersistLong(&version, "version");
    stream.PersistLong(&sizex, "sizex");
    stream.PersistLong(&sizey, "sizey");
    PersistWorld(&stream);
    // Copied first, because writing the check passes through the same wrapper and changes the
    // running sum.
    uint32_t check = checked.check;
    stream.PersistDword(&check, "check");
    stream.Close();
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  if ((err = writer->Flush())) return err;
  // Entered after the flush succeeded, because ChangeMap takes a name in this set to mean that a
  // stored world can be read.
  m_visitedMaps.insert(m_mapName);
  return nullptr;
}

const char* CZNGameAdv::ReadStoredWorld(const std::string& mapName, std::vector<uint8_t>* body) {
  const std::string path = std::string(kAdventureStorePrefix) + mapName + ".svg";
  const char* err = nullptr;
  CFile* stored = FileOpen(path.c_str(), FILE_MODE_READ, &err);
  if (!stored) return err ? err : ERR_FILENOTFOUND;
  if ((err = ReadWorld(stored, body))) GetLog()->Error("The stored map %s is damaged: %s", mapName.c_str(), err);
  return err;
}

const char* CZNGameAdv::RestoreWorld(const std::string& mapName, std::vector<uint8_t>* body) {
  // The stream reads straight from the caller's buffer, so the body must live until this call
  // returns.
  CBufFile file(body->data(), static_cast<int32_t>(body->size()));
  CZNPersistStreamLoad stream;
  const char* result = nullptr;
  try {
    stream.Attach(&file, false);
    if (const char* err = MountMap(mapName.c_str())) return err;
    if (const char* err = LoadDescriptionFile(&m_mapData, "CurrentMap/map.xml")) return err;
    int32_t version = 0, sizex = 0, sizey = 0;
    stream.PersistLong(&version, "version");
    stream.PersistLong(&sizex, "sizex");
    stream.PersistLong(&sizey, "sizey");
    // The range is checked before the version is set for the readers, which choose their layout by
    // it.
    if (version < 1 || version > kSaveVersion) return ERR_INVALIDFORMAT;
    SetPersistLoadVersion(static_cast<uint32_t>(version));
    if (!m_startSettings) return ERR_WHATAMESS;
    m_startSettings->sizex = sizex;
    m_startSettings->sizey = sizey;
    // Marks the settings so that InitData prepares a world to be filled from the stream; the mark
    // is taken off again after the restore, or a later Start would skip adopting units.
    m_startSettings->restoring = 1;
    result = InitData(mapName, 0, m_gameData.season);
    if (!result) {
      PersistWorld(&stream);
      // Leftover bytes mean that reader and writer disagree about the layout. The world is then
      // rejected, although it loaded without an error.
      if (stream.GetRemainingBytes() != 0) throw CZNPersistException(ERR_INVALIDFORMAT);
      CreateGameScreen();
    }
    stream.Close();
  } catch (const CZNPersistException& e) {
    result = e.error;
    // The half-restored world lets go of what it holds; whatever the stream
    // made that no owner took goes with it.
    DoneData();
    stream.DestroyCreatedObjects();
  }
  if (m_startSettings) m_startSettings->restoring = 0;
  SetPersistLoadVersion(kSaveVersion);
  return result;
}

// The order protects the running map: the target is looked up and, if visited, read and checked in
// memory before a unit is touched. Then the party leaves, the current world is stored without it,
// the data are torn down and the target is built.
const char* CZNGameAdv::ChangeMap(const char* mapName) {
  const std::string target = mapName ? mapName : "";
  // Refused before the party leaves: the running map stays as it is.
  if (!IsListedMap(target)) return ERR_UNKNOWN;
  // So is a visited map whose stored world is missing or damaged.
  std::vector<uint8_t> world;
  if (m_visitedMaps.count(target)) {
    if (const char* err = ReadStoredWorld(target, &world)) return err;
  }
  delete m_partyStore;
  m_partyStore = new CZNPartyList();
  m_partyStore->Store(this);
  // Cleared after Store, which reads this list, and before the world is written; placing the party
  // fills it again with the new handles.
  m_party.handles.clear();
  if (const char* err = SaveCurrentWorld()) return err;
  const int32_t speed = m_gameTime.GetSpeed();
  const std::string from = m_mapName;
  const int32_t season = m_gameData.season;
  if (const char* err = DoneData()) return err;
  // Zero means that no season change is wanted, and the current season carries over.
  if (m_nextSeason) m_gameData.season = m_nextSeason;
  const char* result = nullptr;
  if (!m_visitedMaps.count(target)) {
    result = InitData(target, 1, m_gameData.season);
    AdoptFlaggedUnits();
  } else if ((result = RestoreWorld(target, &world))) {
    // The stored world passed its checks and still did not come back: the
    // party goes back to the map it left, stored a moment ago, never into a
    // map half-entered.
    GetLog()->Error("Map %s could not be restored (%s): the party stays on %s", target.c_str(), result,
                    from.c_str());
    // Put back before ReturnToMap, because RestoreWorld hands the season to InitData and the old
    // map must come back in its own.
    m_gameData.season = season;
    ReturnToMap(from, speed);
    return result;
  }
  // Carries the speed over from the old map, held between 1 and 100000.
  m_gameTime.SetSpeed(speed < 1 ? 1 : speed > 100000 ? 100000 : speed);
  if (CZNPlayer* local = GetLocalPlayer()) local->selection.Clear();
  EmptyInputSelection(m_userInput, true);
  // Before PlaceParty, which falls back to the map's start point when the entry cannot be used.
  KeepStartPointsOnMap();
  PlaceParty();
  SelectParty(true);
  // The active notes of this map get their markers again.
  if (g_questLog) g_questLog->RecreateNoteIcons();
  m_dataReady = 1;
  return result;
}

void CZNGameAdv::ReturnToMap(const std::string& mapName, int32_t speed) {
  // Clears what the failed entry left, so that the old map is built on an empty game.
  DoneData();
  std::vector<uint8_t> world;
  const char* err = ReadStoredWorld(mapName, &world);
  if (!err) err = RestoreWorld(mapName, &world);
  if (err) {
    // The party waits in the party store; End deletes it.
    GetLog()->Error("Map %s could not be restored either: %s", mapName.c_str(), err);
    return;
  }
  m_gameTime.SetSpeed(speed < 1 ? 1 : speed > 100000 ? 100000 : speed);
  if (CZNPlayer* local = GetLocalPlayer()) local->selection.Clear();
  EmptyInputSelection(m_userInput, true);
  if (m_partyStore) m_partyStore->PlaceBack(this);
  delete m_partyStore;
  m_partyStore = nullptr;
  SelectParty(true);
  m_dataReady = 1;
}

void CZNGameAdv::AdoptFlaggedUnits() {
  // In handle order: the party's order is the same on every machine.
  for (uint32_t h = 0; h < kSyncHandleCount; ++h) {
    auto* unit = KindOf<CZNUnit>(GetObjectByHandle(h));
    // Placeholders stand nowhere, so the on-map test keeps them out even if their clone kept the
    // party flag.
    if (unit && unit->IsOnMap() && (unit->dwFlags & kMapObjPartyMember)) AddPartyMember(unit);
  }
}

// Turns the entry name into a shape for Place: an area as it is, a town hall as a ring around it,
// otherwise a circle at the start point. The first object under the name decides. The party store
// is gone afterwards in each case.
void CZNGameAdv::PlaceParty() {
  if (!m_partyStore) return;
  CZNArea* area = nullptr;
  CZNTownHall* hall = nullptr;
  if (NameRegistry* named = GetNamedObjectsRegistry()) {
    CZNAQuery* found = nullptr;
    if (!m_entryPoint.empty() && !named->Find(m_entryPoint, &found) && found && !found->GetResult().handles.empty()) {
      CHandleObject* first = GetObjectByHandle(found->GetResult().handles.front());
      area = KindOf<CZNArea>(first);
      hall = KindOf<CZNTownHall>(first);
    }
  }
  if (area) {
    const TCircleArea circle = area->Circle();
    // A null circle tells Place to use the bounding rectangle instead. The minimum distance of 0
    // lets units stand at the very centre.
    m_partyStore->Place(this, area->IsCircular() ? &circle : nullptr, area->GetBoundingRect(), 0);
  } else if (hall) {
    // The party stands within the town hall's sight and outside its radius.
    const CZNScriptClass* c = hall->GetScriptClass();
    const int32_t sight = c ? c->GetInt(kClassPropSight) : 0;
    const int32_t radius = c ? c->GetInt(kClassPropRadius) : 0;
    // An unset sight or radius counts as 0 instead of passing its marker value on as a length.
    // With sight 600 and radius 150, units are sought between 150 and 600 from the hall.
    const TCircleArea circle(hall->x, hall->y, sight == CZNScriptClass::kUnsetInt ? 0 : sight);
    m_partyStore->Place(this, &circle, circle.GetBoundRect(), radius == CZNScriptClass::kUnsetInt ? 0 : radius);
  } else if (!m_partyStore->Empty()) {
    // No placeable entry: the party stands around the map's start point
    // rather than being lost.
    GetLog()->Write("Entry point %s not found: the party goes to the start point\n", m_entryPoint.c_str());
    const TCircleArea circle(m_mapData.startx, m_mapData.starty, 250);
    m_partyStore->Place(this, &circle, circle.GetBoundRect(), 0);
  }
  delete m_partyStore;
  m_partyStore = nullptr;
}

void CZNGameAdv::SelectParty(bool centre) {
  if (m_userInput) {
    EmptyInputSelection(m_userInput, true);
    for (uint16_t h : m_party.handles)
      if (auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h))) AddToInputSelection(m_userInput, o, true);
  }
  if (!centre || !g_view) return;
  // The sums are 64 bits wide so that adding many map coordinates cannot overflow. Handles that no
  // longer resolve are left out of both sum and count: units at (1000, 2000) and (3000, 4000)
  // centre the view on (2000, 3000).
  int64_t sx = 0, sy = 0;
  int32_t n = 0;
  for (uint16_t h : m_party.handles) {
    if (auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h))) {
      const TPoint p = o->GetEffectivePos();
      sx += p.x;
      sy += p.y;
      ++n;
    }
  }
  if (!n) return;
  const TPoint s = MapToScreen(TPoint{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)});
  g_view->CenterOn(s.x, s.y, nullptr);
}

void CZNGameAdv::RequestMapChange(const char* mapName, const char* entryPoint) {
  // Stored before the request is made, so the name is there when ChangeMap reaches PlaceParty.
  m_entryPoint = entryPoint ? entryPoint : "";
  RequestChangeMap(mapName ? mapName : "");
}

// Uses the same Store and Place as a change of map, but the world stays. A named unit can
// therefore find the placeholder Store has just made and get its old handle back.
void CZNGameAdv::MovePartyToEntry(const char* entryPoint) {
  delete m_partyStore;
  m_partyStore = new CZNPartyList();
  m_partyStore->Store(this);
  m_party.handles.clear();
  m_entryPoint = entryPoint ? entryPoint : "";
  PlaceParty();
  SelectParty(true);
}

// Keeps flag and list in step. The unit must already have its final handle, as the list stores the
// number; adding a member twice leaves one entry.
void CZNGameAdv::AddPartyMember(CZNScriptObj* unit) {
  if (!unit) return;
  unit->AddFlags(kMapObjPartyMember);
  m_party.AddUnique(unit->handle);
}

void CZNGameAdv::RemovePartyMember(CZNScriptObj* unit) {
  if (!unit) return;
  m_party.RemoveFirst(unit->handle);
  unit->RemoveFlags(kMapObjPartyMember);
}

void CZNGameAdv::PersistState(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  {
    // The visited maps come before the base state in the stream, for reading and writing alike;
    // moving the section would make existing saves unreadable.
    TPersistSection maps(stream, "maps");
    int32_t count = static_cast<int32_t>(m_visitedMaps.size());
    {
      TPersistSection properties(stream, "properties");
      stream->PersistLong(&count, "count");
    }
    if (loading) {
      if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
      // The count comes from the file, so it is checked against the stream before the loop trusts
      // it.
      stream->CheckCount(static_cast<uint32_t>(count), 4);
      m_visitedMaps.clear();
      for (int32_t i = 0; i < count; ++i) {
        TPersistSection object(stream, "object");
        std::string name;
        stream->PersistString(&name, "map");
        m_visitedMaps.insert(name);
      }
    } else {
      // The loop takes copies, because PersistString wants a string it may change and the elements
      // of a set are constant.
      for (std::string name : m_visitedMaps) {
        TPersistSection object(stream, "object");
        stream->PersistString(&name, "map");
      }
    }
  }
  CZNGame::PersistState(stream);
}

void CZNGameAdv::PersistAdventureStore(CZNPersistStream* stream) {
  if (!stream->IsLoading()) {
    // Changed blocks may still be in memory, and the blob is read from the file on disk, so they
    // are written out first.
    if (const char* err = FlushAdventureStore()) throw CZNPersistException(err);
  }
  PersistFileBlob(stream, kAdventureStoreFile);
}

const char* CZNGameAdv::Save(const char* path) {
  if (!path) return ERR_BADPARAMS;
  // Built beside the target, then written over it by the replacing writer,
  // so a failed save leaves the old file.
  const std::string temporary = std::string(path) + ".bld";
  auto* pool = new (std::nothrow) CBFHP();
  if (!pool) return ERR_ALLOCFAIL;
  if (pool->Create(temporary.c_str(), kStoreBlockSize, kBfhpNoLimit)) {
    delete pool;
    FileDelete(temporary.c_str());
    return ERR_ALLOCFAIL;
  }
  auto* service = new (std::nothrow) CHPFS(pool);
  if (!service) {
    delete pool;
    FileDelete(temporary.c_str());
    return ERR_ALLOCFAIL;
  }
  const char* err = service->GetOpenError();
  if (!err) err = FileMount(kAdventureSavePrefix, service, 0);
  if (err) {
    delete service;
    FileDelete(temporary.c_str());
    return err;
  }
  // The state's inner name is the save's own file name: "saves/slot1.sav" holds
  // "AdvSaveGame/slot1.sav". Load builds the inner name from its path in the same way.
  err = CZNGame::Save((std::string(kAdventureSavePrefix) + FileNameOf(path)).c_str());
  // The store is copied as a file in the next step, so the worlds still held in memory have to
  // reach the disk first.
  if (!err) err = FlushAdventureStore();
  if (!err) err = CopyFile((std::string(kAdventureSavePrefix) + kAdventureStoreFile).c_str(), kAdventureStoreFile);
  FileUnmount(kAdventureSavePrefix);
  const char* flushErr = service->GetPool()->Flush();
  // The first error is the one reported; the flush result counts just when everything before it
  // succeeded.
  if (!err) err = flushErr;
  // Closes the temporary file before it is copied over the target.
  delete service;
  if (!err) err = WriteFileReplacing(path, [&](CFile* f) { return CopyInto(f, temporary.c_str()); });
  FileDelete(temporary.c_str());
  return err;
}

const char* CZNGameAdv::Load(const char* path) {
  if (!path) return ERR_BADPARAMS;
  auto* pool = new (std::nothrow) CBFHP();
  if (!pool) return ERR_ALLOCFAIL;
  if (pool->Open(path)) {
    delete pool;
    return ERR_ALLOCFAIL;
  }
  auto* service = new (std::nothrow) CHPFS(pool);
  if (!service) {
    delete pool;
    return ERR_ALLOCFAIL;
  }
  const char* err = service->GetOpenError();
  if (!err) err = FileMount(kAdventureSavePrefix, service, 0);
  if (err) {
    delete service;
    return err;
  }
  // A file without the state or the store is refused while the running
  // game goes on; then the game ends before its store file is replaced.
  const std::string state = std::string(kAdventureSavePrefix) + FileNameOf(path);
  const std::string store = std::string(kAdventureSavePrefix) + kAdventureStoreFile;
  std::vector<uint8_t> storeBytes;
  // The checks run from cheap to costly and stop at the first failure. The store is read into
  // memory here, so the bytes that were checked are the same ones written later.
  if (!FileExists(state.c_str()) || !FileExists(store.c_str()) || ReadWholeFile(store.c_str(), &storeBytes) ||
      CheckAdventureStore(storeBytes)) {
    FileUnmount(kAdventureSavePrefix);
    delete service;
    return ERR_INVALIDFORMAT;
  }
  // The store goes in place before the running game ends: on a full disk
  // the load is refused and the game goes on with its own store.
  if ((err = ReplaceAdventureStore(storeBytes))) {
    FileUnmount(kAdventureSavePrefix);
    delete service;
    return err;
  }
  if (IsDataReady()) End();
  {
    const bool wasLoading = g_shell.loading;
    // Tells MountGameFolder to open the store just put in place and not replace it with an empty
    // one. The earlier value is put back afterwards, whatever the load returned.
    g_shell.loading = true;
    err = CZNGame::Load(state.c_str());
    g_shell.loading = wasLoading;
  }
  // Not before the load is over, since the state is read through this mount.
  FileUnmount(kAdventureSavePrefix);
  delete service;
  return err;
}

// Accepts a store when it opens as a block file and each file in it reads as a whole world with a
// matching check. One damaged map refuses the entire store; a store without files passes.
const char* CheckAdventureStore(const std::vector<uint8_t>& blob) {
  if (blob.empty()) return ERR_INVALIDFORMAT;
  // A copy: the block file may write its header back when it closes.
  std::vector<uint8_t> copy(blob);
  auto* file = new (std::nothrow) CBufFile(copy.data(), static_cast<int32_t>(copy.size()));
  auto* pool = new (std::nothrow) CBFHP();
  if (!file || !pool) {
    delete file;
    delete pool;
    return ERR_ALLOCFAIL;
  }
  if (const char* err = pool->OpenFile(file)) {
    // When opening fails, the pool has not taken the file, so both are deleted here. After success
    // the file belongs to the pool, and the pool to the service below.
    delete file;
    delete pool;
    return err == ERR_ALLOCFAIL ? err : ERR_INVALIDFORMAT;
  }
  CHPFS service(pool);
  if (service.GetOpenError()) return ERR_INVALIDFORMAT;
  // Names are collected first and the files opened after the search is closed, so reading does not
  // disturb the listing.
  std::vector<std::string> names;
  FileFindData find;
  for (const char* e = service.FindFirst(&find, ""); !e; e = service.FindNext(&find))
    if (find.name && !(find.attributes & FILE_ATTR_DIRECTORY)) names.push_back(find.name);
  if (find.service) service.FindClose(&find);
  for (const std::string& name : names) {
    const char* err = nullptr;
    CFile* stored = service.Open(name.c_str(), FILE_MODE_READ, &err);
    std::vector<uint8_t> body;
    if (!err) err = stored ? ReadWorld(stored, &body) : ERR_FILENOTFOUND;
    if (err) {
      GetLog()->Error("The stored map %s of the adventure is damaged: %s", name.c_str(), err);
      return ERR_INVALIDFORMAT;
    }
  }
  return nullptr;
}

const char* ReplaceAdventureStore(const std::vector<uint8_t>& bytes) {
  const char* err = WriteFileReplacing(kAdventureStoreFile, [&](CFile* f) -> const char* {
    // An empty input writes nothing and succeeds, leaving an empty file.
    if (bytes.empty()) return nullptr;
    uint32_t put = 0;
    if (const char* e = f->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &put)) return e;
    // A short write, as on a full disk, is turned into an error here; otherwise the replacing
    // writer would take the cut-off store for a complete one.
    return put == bytes.size() ? nullptr : ERR_WRITEFAIL;
  });
  if (err) {
    GetLog()->Error("The adventure store %s could not be written (%s): the old store is kept", kAdventureStoreFile,
                    err);
    NoteFailedFile(std::string(kAdventureStoreFile) + ": the adventure store could not be written", err);
  }
  return err;
}
