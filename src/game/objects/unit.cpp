/*
 * Implements the unit objects that walk the map, eat, fight, follow heroes and live inside
 * holders. A unit starts from its script class's values; Init then works out its stats, while a
 * loaded unit gets its state from Persist. Position, holder and path are tied together: SetPos
 * takes a unit out of its holder when it is put on the map, and SetPath owns the path and keeps
 * the walking flag in step. Other objects are mostly kept as handles, with 0xFFFF for none, and
 * looked up at each use. Changes of place, health and owner are also reported to the computer
 * opponent through the AIHook calls.
 */
#include "game/objects/unit.h"

#include "game/gameplay/unit_bonuses.h"

#include "game/objects/building.h"
#include "game/objects/hero.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/log.h"
#include "foundation/text_convert.h"
#include "foundation/xml_reader.h"
#include "game/gameplay/feeder.h"
#include "game/map/map.h"
#include "game/shell/basic_game.h"
#include "game/movement/formation.h"
#include "game/movement/path.h"
#include "game/movement/path_retry.h"
#include "game/objects/cmd.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/view/object_visuals.h"
#include "game/map/xml_out.h"
#include "game/shell/ai_hooks.h"
#include "game/objects/conversation_pose.h"
#include "gfx/shared_bitmap.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "game/shell/editor_hooks.h"
#include "game/shell/game_loop.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"

DM_DEFINE_CLASS(CZNUnit)

namespace {

constexpr int32_t kUnset = -15000000;

// A missing class and an unset property both give the fallback, so callers need not test the class
// first. A property set to 0 is returned as 0, not replaced.
int32_t ClassIntOr(const CZNScriptClass* c, ClassIntProp p, int32_t fallback) {
  if (!c) return fallback;
  const int32_t v = c->GetInt(p);
  return v == kUnset ? fallback : v;
}

// The bitmap is shared and is only released, while the icon record belongs to one unit and is
// deleted.
void ReleaseIcon(TUnitIcon* icon) {
  if (!icon) return;
  if (icon->bitmap) ReleaseSharedBitmap(icon->bitmap);
  delete icon;
}

// The record is created on first use and reused afterwards. The old bitmap must be released before
// the pointer is overwritten, or its reference would be lost.
void SetIconFile(TUnitIcon** slot, const std::string& file) {
  if (!*slot) *slot = new TUnitIcon();
  TUnitIcon* icon = *slot;
  if (icon->bitmap) ReleaseSharedBitmap(icon->bitmap);
  icon->bitmap = nullptr;
  icon->file = file;
  // A missing picture leaves the record without a bitmap; the name stays.
  if (!file.empty()) icon->bitmap = AcquireSharedBitmap(file.c_str(), nullptr);
}

// A decimal number, or hexadecimal after "0x" (a flag word as the editor
// writes either).
int32_t DecimalOrHex(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // After the prefix, digits are gathered in an unsigned word until the first character that is
  // not a hex digit: "0x1F" gives 1, then 1 * 16 + 15 = 31. With more than eight digits the
  // highest ones are shifted out.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    uint32_t v = 0;
    for (i += 2; i < text.size(); ++i) {
      const char c = text[i];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) break;
      v = (v << 4) | static_cast<uint32_t>(d);
    }
    // A word with the top bit set comes out negative with its bits unchanged; LoadProperties casts
    // it back to unsigned.
    return static_cast<int32_t>(v);
  }
  return StrToLong(text.c_str());
}

}  // namespace

CZNUnit::CZNUnit() : CZNScriptObj(nullptr, nullptr) {
  health = maxhealth = 100;
  AddFlags(kMapObjUnit);
}

// Gives null when memory runs out. It takes the loading constructor, so no class values are read
// here; Persist reads them once the saved data is in.
CZNUnit* CZNUnit::NewForLoading() { return new (std::nothrow) CZNUnit(LoadingTag{}); }

CZNUnit::CZNUnit(CZNScriptClass* c, ThreadManager* manager) : CZNScriptObj(c, manager) {
  ReadSharedConstants();
  ReadClassValues();
  // A unit starts with a full stock of food; an unset or negative maximum means none.
  food = ClassIntOr(c, kClassPropMaxFood, 0);
  if (food < 0) food = 0;
  UpdateFoodFlag();
  repair_rate = ClassIntOr(c, kClassPropRepairRate, 0);
  // This assignment starts the flag word afresh, so the other bits have to be set after it.
  dwUnitFlags = static_cast<uint32_t>(ClassIntOr(c, kClassPropSpeciality, 0)) & kUnitSpecialityMask;
  if (ClassIntOr(c, kClassPropFeeds, 1)) dwUnitFlags |= kUnitFeeding;
  // The class's speciality value must not bring in these state bits. The wolf bit is then set by
  // the class test alone.
  dwUnitFlags &= ~(kUnitCommanded | kUnitEntering | kUnitWolf);
  if (IsOfClass(c, "Wolf")) dwUnitFlags |= kUnitWolf;
  if (ClassIntOr(c, kClassPropNoTransparentDraw, 0)) dwUnitFlags |= kUnitNoTransparentDraw;
  AddFlags(kMapObjUnit);
  if (CZNFeeder* feeder = GetCurrentFeeder()) {
    // The feeder keeps a plain pointer to the unit, so the entry has to be gone before the unit is
    // freed; the destructor sees to that. A class that leaves the property unset counts as
    // feeding.
    if (ClassIntOr(c, kClassPropFeeds, 1)) feeder->AddObject(this);
  }
}

void CZNUnit::ReadSharedConstants() { (void)UnitConstants(); }

// Without a class, nothing changes. An unset radius keeps the present one, while an unset water
// property means a land unit.
void CZNUnit::ReadClassValues() {
  const CZNScriptClass* c = GetScriptClass();
  if (!c) return;
  classRadius = ClassIntOr(c, kClassPropRadius, classRadius);
  sailsOnWater = ClassIntOr(c, kClassPropWaterUnit, 0) != 0;
}

CZNUnit::~CZNUnit() {
  CZNPlayer* owner = GetOwner();
  // The loss is counted when the object is destroyed, and only for an owned unit of a military
  // class.
  if (owner && IsOfClass(GetScriptClass(), "Military")) ++GetPlayerStats(owner->id).units_lost;
  // A handle reused for a new object starts without bonuses.
  if (g_unitBonuses) g_unitBonuses->Remove(handle);
  if (dwFlags & kMapObjPartyMember) {
    if (CZNBasicGame* game = GetGame()) game->RemovePartyMember(this);
  }
  if (CZNFeeder* feeder = GetCurrentFeeder()) feeder->RemoveObject(this);
  // The holder lists its units by handle, so the unit is struck off while its handle can still be
  // matched.
  if (holder != 0xFFFF)
    if (auto* h = KindOf<CZNHolder>(GetObjectByHandle(holder))) h->RemoveUnit(handle);
  // A hero's formation goes with it.
  delete heroFormation;
  heroFormation = nullptr;
  DetachHero();
  // The field is cleared before the delete, so anything the path's destructor calls back into
  // finds a unit without a path.
  CZNPath* p = path;
  path = nullptr;
  delete p;
  ReleaseIcon(icon);
  icon = nullptr;
}

// --- Path and flags ---

void CZNUnit::SetPath(CZNPath* newPath) {
  // Setting the path already in place must do nothing, since the steps below would delete the very
  // object they had just stored.
  if (newPath == path) return;
  CZNPath* old = path;
  // The unit takes ownership of the new path, which is in place before the old one is destroyed.
  // Passing null ends the walk.
  path = newPath;
  delete old;
  if (path)
    AddFlags(kMapObjWalking);
  else
    RemoveFlags(kMapObjWalking);
}

// Two units without a formation do not count as being together: both locks and the formation
// itself must exist.
bool CZNUnit::IsInSameFormation(const CZNUnit* a, const CZNUnit* b) {
  return a && b && a->formLock && b->formLock && a->formLock->formation &&
         a->formLock->formation == b->formLock->formation;
}

void CZNUnit::LeaveFormation() { LeaveAnyFormation(this); }

// Null when there is no target, when its handle no longer leads to an object, or when that object
// is not a script object.
CZNScriptObj* CZNUnit::GetTarget() const {
  if (target == 0xFFFF) return nullptr;
  return KindOf<CZNScriptObj>(GetObjectByHandle(target));
}

// --- Threads and life cycle ---

uint32_t CZNUnit::GetThreadCount() { return CZNScriptable::GetThreadCount() + 4; }

// Handles two of the four threads a unit adds to its base class; records with other ids go on to
// the base class.
void CZNUnit::OnThread(ThreadRecord* record) {
  switch (record->threadId) {
    case kThreadUnitFeed:
      FeedThread();
      return;
    case kThreadUnitClearMagicDamage:
      damage_magic = 0xFFFF;
      return;
    default:
      CZNScriptObj::OnThread(record);
  }
}

void CZNUnit::OnScriptFinished(int32_t slot, bool killed) {
  // Path keeping, entering and the path failure mark belong to the script that ended, so they are
  // reset before the base class deals with the finish.
  SetUnitFlags(kUnitKeepPath | kUnitEntering, false);
  firstpathfail = -1;
  CZNScriptObj::OnScriptFinished(slot, killed);
}

void CZNUnit::Init() {
  RecalcStats();
  CZNScriptObj::Init();
}

// Init has to run before CopyTo, so that the copied values have the last word over those it works
// out.
CZNMapObj* CZNUnit::Clone() {
  CZNUnit* copy = new (std::nothrow) CZNUnit(GetScriptClass());
  if (!copy) return nullptr;
  copy->Init();
  CopyTo(copy);
  return copy;
}

CZNMapObj* CZNUnit::CopyTo(CZNMapObj* other) {
  CZNScriptObj::CopyTo(other);
  auto* u = KindOf<CZNUnit>(other);
  // A target that is not a unit still receives the base class's part and is returned as it is.
  if (!u) return other;
  u->holder = holder;
  u->food = food;
  u->UpdateFoodFlag();
  u->experience = experience;
  u->level = level;
  u->dwUnitFlags = dwUnitFlags;
  u->username = username;
  ReleaseIcon(u->icon);
  u->icon = nullptr;
  // The copy gets its own record and takes its own hold on the bitmap, so either unit can be
  // destroyed without touching the other's icon.
  if (icon) SetIconFile(&u->icon, icon->file);
  return other;
}

void CZNUnit::SetPos(const TPoint& p, bool markDirty, bool updateVisual) {
  // A unit placed on the map leaves its holder. The computer opponent sees
  // the move between effective positions (a unit in a holder stands where
  // its settlement or ship does).
  const TPoint before = GetEffectivePos();
  // Moving to kNowhere keeps the holder, which EnterHolder relies on when it takes a unit off the
  // map.
  if (holder != 0xFFFF && !IsNowhere(p)) {
    if (auto* h = KindOf<CZNHolder>(GetObjectByHandle(holder))) h->RemoveUnit(handle);
    // Must be cleared before the second GetEffectivePos, which would otherwise still answer with
    // the settlement's or ship's position.
    holder = 0xFFFF;
  }
  CZNScriptObj::SetPos(p, markDirty, updateVisual);
  const TPoint after = GetEffectivePos();
  AIHookUnitPositionChanged(this, before.x, before.y, after.x, after.y);
}

// Calls the base class directly with the unchanged position, so the holder is left alone and the
// computer opponent is told of no move.
void CZNUnit::SetPosFromView() { CZNScriptObj::SetPos(GetPos(), true, true); }

void CZNUnit::SetHealth(int32_t value) {
  // The two hooks must enclose the change: the first sees the unit with its old health, the second
  // with the new.
  AIHookSubtractUnitStrength(this);
  CZNScriptObj::SetHealth(value);
  AIHookAddUnitStrength(this);
}

// A settlement is tried first, then a map object that owns the holder, such as a ship. If neither
// is found, the unit's own position is given.
TPoint CZNUnit::GetEffectivePos() const {
  if (holder == 0xFFFF) return GetPos();
  const auto* h = KindOf<CZNHolder>(GetObjectByHandle(holder));
  if (!h) return GetPos();
  if (const CZNSettlement* s = GetSettlementByHandle(h->settlement)) return s->GetPos();
  if (const auto* ship = dynamic_cast<const CZNMapObj*>(h->GetOwner())) return ship->GetPos();
  return GetPos();
}

// Returns what AddUnit gave, or 0 for a null holder or a refusal. A refused unit keeps its feed
// thread, action and path.
int32_t CZNUnit::EnterHolder(CZNHolder* h, bool force) {
  if (!h) return 0;
  if (holder != 0xFFFF && holder != h->handle)
    if (auto* old = KindOf<CZNHolder>(GetObjectByHandle(holder))) old->RemoveUnit(handle);
  const int32_t added = h->AddUnit(handle, force);
  if (!added) return 0;
  KillThread(kThreadUnitFeed);
  SetActionValue(kActionNone);
  SetPath(nullptr);
  StopAnim();
  // Set before SetPos, which leaves it in place because the point is kNowhere.
  holder = h->handle;
  SetPos(kNowhere, true, true);
  return added;
}

// Returns 0 once the unit is out, otherwise the time still to wait, in which case nothing has
// changed and the caller can try again later.
int32_t CZNUnit::LeaveHolder(const TPoint& p) {
  auto* h = KindOf<CZNHolder>(GetObjectByHandle(holder));
  CZNSettlement* s = h ? GetSettlementByHandle(h->settlement) : nullptr;
  const uint32_t now = GetNow();
  // Exits from one settlement are spaced out. With the last exit at 10000, an interval of 500 and
  // the time now 10200, the result is 300.
  if (s && s->lastexited + uint32_t(s->exitinterval) > now) return int32_t(s->lastexited + uint32_t(s->exitinterval) - now);
  if (CZNWarehouse* w = s ? s->GetWarehouse() : nullptr) {
    const int32_t max = GetScriptClass() ? GetScriptClass()->GetInt(kClassPropMaxFood) : 0;
    // The unit fills up from the settlement's stock before leaving. With a maximum of 20 and food
    // at 12 it asks for 8 and adds only what the warehouse hands over.
    if (max != CZNScriptClass::kUnsetInt && max > food) food += w->TakeResource(max - food, kResourceFood);
    UpdateFoodFlag();
  }
  // A unit that leaves with nothing to eat has a food search scheduled at once.
  if (food == 0) {
    if (CZNFeeder* feeder = GetCurrentFeeder()) feeder->ScheduleFoodSearch(this);
  }
  TPoint exit = p;
  // Out of a settlement, the central building picks the exit from the wanted point and from
  // whether the unit goes on water. Otherwise the point is used as given.
  if (CZNBuilding* c = s ? s->GetCentralBuilding() : nullptr) {
    const int32_t water = GetScriptClass() ? GetScriptClass()->GetInt(kClassPropWaterUnit) : 0;
    exit = c->PickExitPoint(p, water != CZNScriptClass::kUnsetInt && water != 0);
  }
  // This also takes the unit out of the holder and clears the field, which is why the settlement
  // was looked up earlier.
  SetPos(exit, true, true);
  if (s) s->lastexited = now;
  // The view shows a unit that just came out as it shows one just placed.
  if (auto* v = dynamic_cast<CZNVisibleObj*>(visual)) v->placementTime = static_cast<int32_t>(now);
  return 0;
}

void CZNUnit::Remove() {
  SetPos(kNowhere, true, true);
  AIHookUnregisterObject(this);
  if (CZNFeeder* feeder = GetCurrentFeeder()) feeder->RemoveObject(this);
  ClearCommands(false);
  StopAnim();
  KillCommand(0);
  SetPath(nullptr);
  // The handle is given up here, before the destructor: its bonuses go now.
  if (g_unitBonuses && handle != 0xFFFF) g_unitBonuses->Remove(handle);
  CZNScriptObj::Remove();
}

void CZNUnit::Die() {
  AIHookUnregisterObject(this);
  // A unit that dies inside a holder is deleted directly, without dropping its items or going
  // through the base class's death.
  if (holder != 0xFFFF) {
    Delete();
    return;
  }
  if (CZNFeeder* feeder = GetCurrentFeeder()) feeder->RemoveObject(this);
  DetachHero();
  SetPath(nullptr);
  DropAllItems(true, kNowhere);
  CZNScriptObj::Die();
}

void CZNUnit::Delete() {
  AIHookUnregisterObject(this);
  DetachHero();
  SetPath(nullptr);
  CZNScriptObj::Delete();
}

// Enters the unit with the feeder again, as its entry may have been taken away, which
// LoadProperties does for a placeholder.
void CZNUnit::StartBehaviorScript() {
  CZNScriptObj::StartBehaviorScript();
  if (CZNFeeder* feeder = GetCurrentFeeder()) {
    if (ClassIntOr(GetScriptClass(), kClassPropFeeds, 1)) feeder->AddObject(this);
  }
}

void CZNUnit::SetPlayer(int32_t p) {
  const int32_t before = GetPlayerNumber();
  // A unit read from a map carries its owner's bit in its flags before it
  // is first given an owner record; that first owner still counts it.
  const bool hadOwner = GetOwner() != nullptr;
  // The computer opponent forgets the unit under its old owner and takes it
  // in under the new one.
  if (p != before) AIHookUnregisterObject(this);
  CZNScriptObj::SetPlayer(p);
  if (p != before) AIHookObjectPlaced(this);
  // Giving a unit to the owner it already has must not count it twice. Numbers outside 0 to 15 get
  // no statistics.
  if ((hadOwner && p == before) || p < 0 || p > 15) return;
  CZNPlayer* owner = GetOwner();
  if (!owner) return;
  CZNPlayerStats& s = GetPlayerStats(owner->id);
  s.RaiseLevel(GetLevel(), GetScriptClass() ? GetScriptClass()->GetText(kClassPropDisplayName) : std::string());
  if (IsOfClass(GetScriptClass(), "Military")) s.AddMilitaryUnit();
  // A druid is the unit whose class makes the engine's druid object.
  if (GetScriptClass() && GetScriptClass()->GetCppClass() == "CZNDruid") ++s.priests;
}

bool CZNUnit::GiveCommand(CZNCmd* command, bool replace) {
  // An order given to the unit itself takes it out of its hero's army first.
  DetachHero();
  return CZNScriptObj::GiveCommand(command, replace);
}

std::string CZNUnit::GetUserName() const {
  if (username.empty()) return GetScriptClass() ? GetScriptClass()->GetText(kClassPropDisplayName) : std::string();
  return username;
}

int32_t CZNUnit::GetSelectionColor() const {
  // The speaker of the running conversation shows green.
  if (GetCurrentSpeaker() == this) return 992;
  // A unit of an army shows yellow while it or its hero is selected.
  const CZNHero* h = GetHeroOf(this);
  // An unselected unit gets yellow if its hero is selected, and -1 otherwise. A selected one
  // without a hero takes the base class's colour.
  if (!(dwFlags & kMapObjSelected)) return h && (h->dwFlags & kMapObjSelected) ? 32736 : -1;
  return h ? 32736 : CZNScriptObj::GetSelectionColor();
}

// --- Persistence, dump and editor properties ---

void CZNUnit::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Unit");
  CZNScriptObj::Persist(stream);
  const bool loading = stream->IsLoading();
  {
    TPersistXmlSection properties(stream, "properties");
    stream->PersistLong(&speed, "speed");
    stream->PersistLong(&speedfactor, "speedfactor");
    stream->PersistLong(&energy, "energy");
    stream->PersistLong(&user, "user");
    stream->PersistHandle(&hero, "hero");
    stream->PersistHandle(&damage_magic, "damage_magic");
    stream->PersistLong(&danger, "danger");
    stream->PersistLong(&lastdangertime, "lastdangertime");
    stream->PersistLong(&repair_rate, "repair_rate");
    stream->PersistLong(&firstpathfail, "firstpathfail");
    stream->PersistLong(&experience, "experience");
    stream->PersistLong(&level, "level");
    stream->PersistLong(&food, "food");
    stream->PersistHandle(&holder, "holder");
    stream->PersistWord(&squad, "squad");
    stream->PersistHandle(&shiptoboard, "shiptoboard");
    stream->PersistWord(&walkanim, "walkanim");
    // The stream takes a signed number, so the flags pass through a copy. When saving, the value
    // written back is the same one.
    int32_t flags = static_cast<int32_t>(dwUnitFlags);
    stream->PersistLong(&flags, "dwUnitFlags");
    dwUnitFlags = static_cast<uint32_t>(flags);
    stream->PersistLong(&lastattack, "lastattack");
    stream->PersistLong(&attacks, "attacks");
    stream->PersistHandle(&target, "target");
    stream->PersistLong(&forceIdleAnim, "force-idle-anim");
    stream->PersistString(&username, "username");
    // The time left of a running Unit::Idle or Unit::Taunt: without it a
    // loaded game would end the pause at the next idle step.
    stream->PersistLong(&idleLeft, "idle-left");
    stream->PersistHandle(&attackTarget, "attack-target");
    stream->PersistLong(&attackState, "attack-state");
  }
  CZNPersistent* p = PersistOwnedObject(stream, path, "path");
  if (loading) {
    CZNPath* loaded = KindOf<CZNPath>(p);
    // A saved object of another kind is refused here instead of being dropped silently.
    if (p && !loaded) throw CZNPersistException(ERR_INVALIDFORMAT);
    path = loaded;
    // The path is stored without SetPath, so the walking flag has to be set by hand.
    if (path) AddFlags(kMapObjWalking);
    formLock = nullptr;
    ReleaseIcon(icon);
    icon = nullptr;
  }
  uint8_t icons = icon ? 1 : 0;
  stream->PersistByte(&icons, "icons");
  // When loading, the byte just read decides, and the icon is null by now. Only the file name is
  // saved; SetIconFile gets the bitmap again.
  if (icons) {
    std::string file = icon ? icon->file : std::string();
    stream->PersistString(&file, "icon");
    if (loading) SetIconFile(&icon, file);
  }
  if (loading) {
    // Radius and water use are not in this section, so they are taken from the class again.
    ReadClassValues();
    // A saved level outside the table's range is brought back into it.
    if (level > 1001) level = 1001;
  }
}

std::string CZNUnit::DumpText() const {
  std::string text = CZNScriptObj::DumpText();
  char buf[512];
  if (path) {
    const auto* r = KindOf<CZNPathRetry>(path);
    if (r && r->kind == kDestPoint)
      std::snprintf(buf, sizeof buf, "PathType point=(%d,%d)\nMin Range=%d\nRange=%d\n", r->destX, r->destY,
                    r->minrange, r->range);
    else if (r && r->kind == kDestObject)
      std::snprintf(buf, sizeof buf, "PathType handle=%d\nMin Range=%d\nRange=%d\n", r->targetHandle, r->minrange,
                    r->range);
    else if (r && r->kind == kDestSlot)
      std::snprintf(buf, sizeof buf, "PathType formation sample\n");
    else
      std::snprintf(buf, sizeof buf, "PathType invalid\n");
    text += buf;
  }
  // The squad word packs two numbers, the lower four bits being the second: 37 prints as 2(5).
  std::snprintf(buf, sizeof buf,
                "hero handle=%d\nholder handle=%d\ndamage magic handle=%d\nfood=%d\nsquad=%d(%d)\nexperience=%d\n"
                "level=%d\nunit flags=%x\nlast attack time=%d\ntarget handle=%x\nnumber of attacks=%d\ndanger=%d\n",
                hero, holder, damage_magic, food, squad >> 4, squad & 15, experience, GetLevel(), dwUnitFlags,
                lastattack, target, attacks, danger);
  return text + buf;
}

void CZNUnit::LoadProperties(const PropertyList& list) {
  CZNScriptObj::LoadProperties(list);
  username.clear();
  // Stands when the list has no UnitFlags entry.
  uint32_t v = kUnitFeeding;
  static const char* const kKeys[] = {"display_name", "Level", "Icon", "UnitFlags"};
  // The case numbers are positions in kKeys, so the two must be changed together.
  WalkProperties(list, kKeys, 4, [&](size_t k, const std::string&, const std::string& value) {
    switch (k) {
      case 0: username = XmlUnescape(value.c_str()); break;
      case 1: {
        // The stored number is the level minus one; the table's range holds.
        const int32_t n = std::clamp<int32_t>(StrToLong(value.c_str()), 0, 1000);
        // A stored 4 means level 5, so the unit gets the experience for level 5. A stored 5000 is
        // cut to 1000, which is level 1001.
        SetExperience(ExperienceForLevel(n + 1), true);
        break;
      }
      case 2: SetIconFile(&icon, value); break;
      default: v = static_cast<uint32_t>(DecimalOrHex(value)); break;
    }
  });
  // The upper half comes from the property, the lower half stays as the unit had it: 0x00050003
  // read over 0x00020001 gives 0x00050001.
  dwUnitFlags = (v & 0xFFFF0000u) | (dwUnitFlags & 0xFFFFu);
  // In a fresh game a placeholder's command slot stops; the editor keeps
  // it, so the placeholder saves as it was placed, and a saved game being
  // loaded keeps it, since its slots were saved as they stood.
  if ((dwFlags & kMapObjTemplate) && !IsEditorModeActive() && !g_shell.loading) {
    StopScript(0, false, false);
    if (CZNFeeder* feeder = GetCurrentFeeder()) feeder->RemoveObject(this);
  }
}

// Stops at the first write error and returns its text. An empty name or icon is left out, so the
// unit goes on showing its class's name.
const char* CZNUnit::SaveProperties(XmlOut* out) {
  if (!username.empty()) {
    out->Raw("\r\n").Attr(1, "display_name", username);
    if (out->Error()) return out->Error();
  }
  // Written as the level minus one, to which LoadProperties adds the one again.
  out->Raw("\r\n").Attr(1, "Level", LevelFromExperience(experience) - 1);
  if (out->Error()) return out->Error();
  out->Raw("\r\n").Attr(1, "UnitFlags", static_cast<int32_t>(dwUnitFlags));
  if (out->Error()) return out->Error();
  if (icon && !icon->file.empty()) {
    out->Raw("\r\n").Attr(1, "Icon", icon->file);
    if (out->Error()) return out->Error();
  }
  return CZNScriptObj::SaveProperties(out);
}

// --- Class registration ---

namespace {

CZNPersistent* MakeUnitForLoading() { return CZNUnit::NewForLoading(); }

// Unlike the loading maker, this one runs Init, since a new unit has no saved state to fill it. It
// gives null when memory runs out.
CZNScriptable* NewUnit(CZNScriptClass* c) {
  CZNUnit* u = new (std::nothrow) CZNUnit(c);
  if (u) u->Init();
  return u;
}

}  // namespace

// Registers two ways of making a unit: one for objects rebuilt from a saved stream, one for script
// classes that name CZNUnit as their native class.
void RegisterUnitClasses() {
  if (g_classRegistry) g_classRegistry->Register(16, CZNUnit::s_className, MakeUnitForLoading);
  RegisterNativeClassFactory("CZNUnit", NewUnit);
}
