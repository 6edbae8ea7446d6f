// Player records and diplomacy. SetDiplomacy is the one writer of relations
// and masks; the script functions, the diplomacy command, the player set-up
// and ClearDiplomacy all go through it.
#include "game/gameplay/player.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "game/gameplay/interface_events.h"
#include "game/gameplay/notifications.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/script_rules.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/view/zoom_map.h"
#include "persist/class_registry.h"
#include "persist/persist_stream.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "sprites/color_routines.h"
#include "sprites/palette_shader_cache.h"
#include "game/map/map_rules.h"

namespace {

// The class id of the computer opponent's army record.
constexpr uint16_t kArmyClassId = 61;

// Nothing sets this back to zero, so a caller measures refreshes by the difference between two
// readings.
uint32_t g_selectionRefreshes = 0;

// The input controller re-adds its selections (counted for tests).
void RefreshInterfaceSelections() {
  ++g_selectionRefreshes;
  RefreshInputSelections();
}

bool IsLocal(const CZNPlayer* p) {
  CZNBasicGame* game = GetGame();
  return game && game->GetLocalPlayer() == p;
}

void SetBit(uint32_t* mask, uint32_t bit, bool on) {
  if (on) {
    *mask |= bit;
  } else {
    *mask &= ~bit;
  }
}

// Each map object on the map that is scripted, not a template, and owned by
// a player of `owners` marks its sight circle explored for `explorer`.
void ExploreFromOwners(CZNMap* map, uint32_t owners, uint32_t explorer) {
  if (!map || !map->exploration || !map->slots) return;
  // The slot table is one flat array with 128 slots to a row, so 3 rows make 384 slots to visit.
  // Each slot heads a chain of objects linked through next.
  const uint32_t cells = map->slotRows * 128;
  for (uint32_t i = 0; i < cells; ++i) {
    for (MapSlotObj* o = map->slots[i].first; o; o = o->next) {
      // The low 16 bits of dwFlags hold owner bits numbered like playerflag, so owners = 0x0005
      // picks the objects of records 0 and 2. The 0xFFFF mask keeps higher flag bits from counting
      // as owners.
      if (!(o->dwFlags & owners & 0xFFFF) || (o->dwFlags & kMapObjTemplate)) continue;
      CZNScriptObj* s = KindOf<CZNScriptObj>(o->AsPersistent());
      if (s) map->exploration->ExploreAround(s->x, s->y, s->sight, explorer);
    }
  }
}

}  // namespace

uint32_t GetSelectionRefreshRequests() { return g_selectionRefreshes; }

CZNPlayer::CZNPlayer() = default;

CZNPlayer::~CZNPlayer() { ReleaseArmy(); }

void CZNPlayer::Reset() {
  // The record owns its army, so it is deleted here and not just forgotten. Once Reset is done, id
  // is -1 and the selections have no owner, so SetID must run before the record can be a target of
  // SetDiplomacy, which ignores negative ids.
  ReleaseArmy();
  id = -1;
  playerflag = enemyflags = viewflags = seeflags = supportflags = controlflags = 0;
  for (int32_t& r : relations) r = 0;
  allied = 0;
  startpoint = TPoint{0, 0};
  race = 0;
  control = 1;
  expmodifier = 0;
  playername.clear();
  for (CZNSelection& g : groups) {
    g.Clear();
    g.owner = nullptr;
  }
  selection.Clear();
  selection.owner = nullptr;
  status = kPlayerNotPlaying;
  for (uint16_t& s : shades) s = 0;
  color = 0;
}

void CZNPlayer::SetID(int32_t n) {
  id = n;
  // The & 31 keeps the shift count legal for any n, and the 16-bit mask then drops bits that
  // belong to no player: n = 3 gives 0x0008, while n = -1 gives bit 31 and so ends as 0.
  playerflag = (1u << (n & 31)) & 0xFFFF;
  enemyflags = ~playerflag & 0xFFFF;
  viewflags = seeflags = supportflags = controlflags = playerflag;
  if (n >= 0 && n < 16) relations[n] = kRelSelf;
  selection.SetOwner(this);
  for (CZNSelection& g : groups) g.SetOwner(this);
}

void CZNPlayer::SetDiplomacy(CZNPlayer* other, int32_t w) {
  CZNBasicGame* game = GetGame();
  if (!g_shell.editor && !(game && game->IsAdventure())) ShowUserNotification("diplomacy changed", "", -1, -1);
  // A record's relation to itself is turned away here, so it stays the one SetID stored. The id
  // range keeps the index into relations within its sixteen words.
  if (!other || other == this || other->id < 0 || other->id > 15) return;
  // The word replaces the old one whole, so a caller that wants to change one bit must pass the
  // others along, as DiplSet does. For example, w = 0x11 clears the enemy bit, sets the view bit
  // and clears the support and control bits.
  relations[other->id] = w;
  // Inverted, unlike the masks below: enmity is the absence of a cease fire, so w = 0 makes the
  // other player an enemy.
  SetBit(&enemyflags, other->playerflag, !(w & kRelCeaseFire));
  SetBit(&viewflags, other->playerflag, (w & kRelShareView) != 0);
  // The mirror of viewflags, and the one mask written on the other record. Without it
  // RecreateExploration, which reads seeflags, would leave out this player's objects when it
  // rebuilds what the other player has explored.
  SetBit(&other->seeflags, playerflag, (w & kRelShareView) != 0);
  SetBit(&supportflags, other->playerflag, (w & kRelShareSupport) != 0);
  // Taken before the control bit changes, so a call that leaves control as it was asks for no
  // refresh.
  const uint32_t before = controlflags;
  SetBit(&controlflags, other->playerflag, (w & kRelShareControl) != 0);
  if (game && game->IsDataReady() && (IsLocal(this) || IsLocal(other)) && controlflags != before)
    RefreshInterfaceSelections();
}

void CZNPlayer::SelectGroup(int32_t n, bool add) {
  if (!add) selection.Clear();
  // The % 10 only keeps the reference inside the array; the test below decides whether the group
  // counts. So n = 12 refers to group 2 but adds nothing, although the selection has already been
  // cleared unless add was set. Higher bits of n are ignored: 0x103 means group 3.
  const CZNSelection& g = groups[(n & 0xFF) % 10];
  if ((n & 0xFF) < 10 && g.IsCommandable()) selection.AddAll(g);
}

void CZNPlayer::ReleaseArmy() {
  // Deleting null does nothing, so a record without an army may pass through here. Setting the
  // pointer to null keeps the destructor from deleting the same object again after a Reset.
  delete army;
  army = nullptr;
}

namespace {
// Ramp p of the running game for the palette shader: player p - 1's shades.
const uint16_t* PlayerRamp(int32_t p) {
  // Ramps count from 1 and records from 0, so ramp 1 is record 0. The pointer leads into the
  // record itself, so it is valid only as long as the record lives.
  CZNBasicGame* game = GetGame();
  CZNPlayer* player = game ? game->GetPlayer(p - 1) : nullptr;
  return player ? player->shades : nullptr;
}
}  // namespace

void CZNPlayer::SetColor(uint32_t c) {
  color = c & 0x7FFF;
  BuildShadeRamp(static_cast<uint16_t>(color), shades);
  // One provider serves all the records, because it finds the player from the ramp number. Loading
  // sets it too, since Persist ends in SetColor.
  g_playerRampProvider = PlayerRamp;
}

void CZNPlayer::Persist(CZNPersistStream* s) {
  {
    // The order of these calls is the layout of the saved record, for reading and writing alike.
    // The inner block closes the section before the army and the selections follow.
    TPersistSection section(s, "Player");
    s->PersistInt(&id, "ID");
    // Tested as soon as it is read, so a bad number stops the load before the remaining fields are
    // replaced.
    if (s->IsLoading() && (id < 0 || id > 15)) throw CZNPersistException(ERR_INVALIDFORMAT);
    s->PersistDword(&playerflag, "playerflag");
    s->PersistDword(&supportflags, "supportflags");
    s->PersistDword(&controlflags, "controlflags");
    s->PersistInt(&expmodifier, "expmodifier");
    s->PersistDword(&enemyflags, "enemyflags");
    s->PersistDword(&viewflags, "viewflags");
    s->PersistDword(&seeflags, "seeflags");
    // "relations": sixteen little-endian words.
    uint8_t bytes[64];
    // Splitting by shifts gives the same byte order on any machine: 0x35 becomes 35 00 00 00. When
    // loading, this first filling is overwritten by the stored bytes.
    for (int32_t j = 0; j < 16; ++j)
      for (int32_t b = 0; b < 4; ++b)
        bytes[j * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(relations[j]) >> (8 * b));
    s->PersistMemory(bytes, sizeof bytes, "relations");
    if (s->IsLoading()) {
      for (int32_t j = 0; j < 16; ++j) {
        // Joined as unsigned, so the top byte can be shifted into bit 31 without signed overflow.
        uint32_t v = 0;
        for (int32_t b = 0; b < 4; ++b) v |= static_cast<uint32_t>(bytes[j * 4 + b]) << (8 * b);
        relations[j] = static_cast<int32_t>(v);
      }
    }
    s->PersistString(&playername, "playername");
    s->PersistInt(&status, "status");
    s->PersistDword(&color, "color");
    s->PersistInt(&race, "race");
    s->PersistInt(&control, "control");
    s->PersistPoint(&startpoint, "startpoint");
    s->PersistInt(&allied, "allied");
  }
  CZNPersistent* loaded = s->PersistObject(army, "army");
  if (s->IsLoading()) {
    // Only an army record can stand here (the load stream destroys what it
    // created when the load fails).
    if (loaded && (!g_classRegistry || g_classRegistry->FindClassId(loaded->GetClassName()) != kArmyClassId))
      throw CZNPersistException(ERR_INVALIDFORMAT);
    // If the loader hands back the pointer already held, deleting it would leave army dangling.
    // Otherwise the old object goes and the record takes over the new one, or null.
    if (loaded != army) ReleaseArmy();
    army = loaded;
  }
  selection.Persist(s);
  for (CZNSelection& g : groups) g.Persist(s);
  // The shades are not saved, so the ramp is rebuilt from the loaded colour.
  if (s->IsLoading()) SetColor(color);
}

void RemoveObjectFromSelections(uint16_t handle, bool groups) {
  if (CZNBasicGame* game = GetGame()) {
    for (int32_t i = 0; i < 16; ++i) {
      CZNPlayer* p = game->GetPlayer(i);
      if (p->selection.Contains(handle)) p->selection.Remove(handle);
      for (CZNSelection& g : p->groups)
        if (groups && g.Contains(handle)) g.Remove(handle);
    }
  }
  // Runs even without a game and even when the control groups are kept.
  ForgetInputObject(handle);
}

void ClearDiplomacy() {
  CZNBasicGame* game = GetGame();
  if (!game) return;
  // Relations run one way, so both orders of each pair are visited. The i == j calls store
  // nothing, because SetDiplomacy turns away a record's own pointer.
  for (int32_t i = 0; i < 16; ++i)
    for (int32_t j = 0; j < 16; ++j) game->GetPlayer(i)->SetDiplomacy(game->GetPlayer(j), i == j ? kRelSelf : 0);
}

bool IsTeamValid(const std::vector<CZNPlayer*>& team) {
  if (team.size() < 2) return true;
  // The member mask must be complete before any enemy test, hence two passes. Records 0 and 2 give
  // 0x0005; with record 0 still at its initial enemyflags of 0xFFFE, the overlap is 0x0004 and the
  // team is refused.
  uint32_t members = 0;
  for (const CZNPlayer* p : team) {
    if (p->id == 14) continue;
    if (!p->allied) return false;
    members |= p->playerflag;
  }
  // Player 14 is not skipped here: its bit is absent from members, but its own enmity towards a
  // member still fails the team.
  for (const CZNPlayer* p : team)
    if (p->enemyflags & members) return false;
  return true;
}

void ExploreForSharedView(int32_t t, uint32_t mask) {
  if (t < 0 || t > 15) return;
  // With t = 3 and mask = 0x0001 the owners are 0x0009 and the explorer bit is 0x0008, so player
  // 3's own objects count as well.
  ExploreFromOwners(GetCurrentMap(), mask | (1u << t), 1u << t);
}

void RecreateExploration() {
  CZNMap* map = GetCurrentMap();
  CZNBasicGame* game = GetGame();
  if (!map || !game) return;
  // The map holds a plain pointer, so the old object is deleted before it is replaced. The loop
  // below needs no extra bit for a player's own objects, since SetID puts that bit into seeflags.
  delete map->exploration;
  map->exploration = new CZNExploration(static_cast<uint32_t>(map->Width()), &map->rect);
  map->exploration->Start();
  // Every player is explored again from the sight of the players it sees,
  // so each machine rebuilds the same exploration for all of them.
  for (int32_t t = 0; t < 16; ++t)
    ExploreFromOwners(map, game->GetPlayer(t)->seeflags & 0xFFFF, 1u << t);
  RefreshZoomMapOutlineIcons();
  if (CZNZoomMapInterface* zoom = GetZoomMapInterface()) zoom->Invalidate();
}

// --- Script functions (players 1 to 16) ---

namespace {

CZNPlayer* ScriptPlayer(int32_t n) {
  CZNBasicGame* game = GetGame();
  return game && n >= 1 && n <= 16 ? game->GetPlayer(n - 1) : nullptr;
}

// Reports numbers outside 1..16 (script error and console line); true when
// both name players.
bool CheckPlayers(const char* function, int32_t p1, int32_t p2) {
  // A missing game fails the check too and gives the same message. Callers rely on true to use
  // ScriptPlayer's result without a null test.
  if (p1 >= 1 && p1 <= 16 && p2 >= 1 && p2 <= 16 && GetGame()) return true;
  char text[128];
  Format(text, sizeof text, "Function %s: Player number should be between 1 and 16", function);
  ReportScriptError(text);
  Format(text, sizeof text, "(called for players %d and %d)", p1, p2);
  PrintOnGameConsole(text);
  return false;
}

template <int32_t Bit>
int32_t DiplSet(ScriptStack* s, const char* name) {
  // Arguments come off the stack last one first. All three are popped before the check, so a bad
  // player number does not leave values behind.
  const bool on = s->PopBool();
  const int32_t p2 = s->PopInt();
  const int32_t p1 = s->PopInt();
  if (!CheckPlayers(name, p1, p2)) return 0;
  CZNPlayer* a = ScriptPlayer(p1);
  // Changes just this bit of the stored word: switching 0x10 on turns 0x01 into 0x11, and
  // switching it off gives 0x01 again.
  const int32_t w = on ? (a->relations[p2 - 1] | Bit) : (a->relations[p2 - 1] & ~Bit);
  a->SetDiplomacy(ScriptPlayer(p2), w);
  // The receiving player gets the giver's current sight circles at once. Switching the view off
  // takes back nothing already explored.
  if (Bit == kRelShareView && on) ExploreForSharedView(p2 - 1, a->playerflag);
  return 0;
}

template <int32_t Bit>
int32_t DiplGet(ScriptStack* s, const char* name) {
  const int32_t p2 = s->PopInt();
  const int32_t p1 = s->PopInt();
  // The && stops before the lookup when a number is out of range, and false is pushed, so the
  // script gets a result in either case.
  s->PushBool(CheckPlayers(name, p1, p2) && (ScriptPlayer(p1)->relations[p2 - 1] & Bit) != 0);
  return 0;
}

int32_t DiplCeaseFire(ScriptStack* s, const uint8_t*) { return DiplSet<kRelCeaseFire>(s, "DiplCeaseFire"); }
int32_t DiplShareSupport(ScriptStack* s, const uint8_t*) { return DiplSet<kRelShareSupport>(s, "DiplShareSupport"); }
int32_t DiplShareView(ScriptStack* s, const uint8_t*) { return DiplSet<kRelShareView>(s, "DiplShareView"); }
int32_t DiplShareControl(ScriptStack* s, const uint8_t*) { return DiplSet<kRelShareControl>(s, "DiplShareControl"); }
int32_t DiplGetCeaseFire(ScriptStack* s, const uint8_t*) { return DiplGet<kRelCeaseFire>(s, "DiplGetCeaseFire"); }
int32_t DiplGetShareSupport(ScriptStack* s, const uint8_t*) {
  return DiplGet<kRelShareSupport>(s, "DiplGetShareSupport");
}
int32_t DiplGetShareView(ScriptStack* s, const uint8_t*) { return DiplGet<kRelShareView>(s, "DiplGetShareView"); }
int32_t DiplGetShareControl(ScriptStack* s, const uint8_t*) {
  return DiplGet<kRelShareControl>(s, "DiplGetShareControl");
}
int32_t DiplAreAlliedNative(ScriptStack* s, const uint8_t*) {
  const int32_t p2 = s->PopInt();
  const int32_t p1 = s->PopInt();
  s->PushBool(DiplAreAllied(p1, p2));
  return 0;
}
int32_t ClearDiplomacyNative(ScriptStack*, const uint8_t*) {
  ClearDiplomacy();
  return 0;
}
int32_t RecreateExplorationNative(ScriptStack*, const uint8_t*) {
  RecreateExploration();
  return 0;
}

}  // namespace

bool DiplAreAllied(int32_t p1, int32_t p2) {
  if (p1 < 1 || p1 > 16 || p2 < 1 || p2 > 16 || !GetGame()) {
    ReportScriptError("Function \"DiplAreAllied\": Player number should be between 1 and 16");
    return false;
  }
  if (p1 == p2) return true;
  const CZNPlayer* a = ScriptPlayer(p1);
  const CZNPlayer* b = ScriptPlayer(p2);
  // Relations run one way, so both words are tested: 0x11 one way and 0x10 the other is not an
  // alliance.
  return a->allied && b->allied && (a->relations[p2 - 1] & kRelCeaseFire) && (b->relations[p1 - 1] & kRelCeaseFire);
}

int32_t RegisterDiplomacyFunctions(ScriptHost* h) {
  struct Setter {
    const char* name;
    ScriptHandler handler;
  };
  // Setters and getters sit in separate tables because their signatures differ: a setter takes a
  // third, boolean argument and returns nothing, a getter returns a boolean.
  const Setter setters[] = {{"DiplCeaseFire", DiplCeaseFire},
                            {"DiplShareSupport", DiplShareSupport},
                            {"DiplShareView", DiplShareView},
                            {"DiplShareControl", DiplShareControl}};
  const Setter getters[] = {{"DiplGetCeaseFire", DiplGetCeaseFire},
                            {"DiplGetShareSupport", DiplGetShareSupport},
                            {"DiplGetShareView", DiplGetShareView},
                            {"DiplGetShareControl", DiplGetShareControl}};
  // RegisterFunction returns an error text, or null on success. The first failure ends the routine
  // with -1, and functions registered before it stay registered.
  for (const Setter& f : setters)
    if (const char* err = h->RegisterFunction(f.handler, f.name, kScriptVoid, {kScriptInt, kScriptInt, kScriptBool}))
      return GetLog()->Error("%s: %s", f.name, err), -1;
  for (const Setter& f : getters)
    if (const char* err = h->RegisterFunction(f.handler, f.name, kScriptBool, {kScriptInt, kScriptInt}))
      return GetLog()->Error("%s: %s", f.name, err), -1;
  if (h->RegisterFunction(ClearDiplomacyNative, "ClearDiplomacy", kScriptVoid, {})) return -1;
  if (h->RegisterFunction(RecreateExplorationNative, "RecreateExploration", kScriptVoid, {})) return -1;
  return 0;
}

// DiplAreAllied belongs to the miscellaneous functions' routine.
int32_t RegisterDiplAreAllied(ScriptHost* h) {
  return h->RegisterFunction(DiplAreAlliedNative, "DiplAreAllied", kScriptBool, {kScriptInt, kScriptInt}) ? -1 : 0;
}

uint32_t OwnerSeeFlags(const CZNScriptObj* object) {
  const CZNPlayer* owner = object->GetOwner();
  // An object without an owner yields an empty mask, meaning no player's view.
  return owner ? owner->seeflags : 0;
}

bool GetGamePlayerSeeFlags(int32_t player, uint32_t* flags) {
  const CZNPlayer* record = GetGame() ? GetGamePlayer(player) : nullptr;
  // On failure *flags is left untouched, so the caller must look at the result first.
  if (!record) return false;
  *flags = record->seeflags;
  return true;
}
