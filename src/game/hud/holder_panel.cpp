/*
 * Turns the objects held by the current selection into a row of grouped icons, and turns clicks on
 * those icons into a new selection or an attach order. Panel messages drive Refresh, which
 * collects handles, finds or makes a group for the live objects through GroupItemOf and sums their
 * counts and health. Clicks leave marks and pick counts in the item's words, which
 * ApplyHolderSelection spends while walking the same collected handles. A row item and its
 * m_groups entry are two halves joined by the key, so they must be added, pruned and cleared
 * together.
 */
#include "game/hud/holder_panel.h"

#include <algorithm>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/resource_cache.h"
#include "foundation/translation_table.h"
#include "game/gameplay/player.h"
#include "game/hud/console.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/help.h"
#include "game/hud/panel_text.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/user_input.h"
#include "game/objects/hero.h"
#include "game/objects/holder.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_registry.h"
#include "gfx/bitmap.h"
#include "gfx/shared_bitmap.h"
#include "persist/object_handles.h"
#include "sprites/zn_image.h"
#include "ui/template_reader.h"

const char CZNUIHolder::s_className[] = "CZNUIHolder";

namespace {

// Handles are resolved again at each use, because an object can be gone by then; callers must
// expect null.
CZNScriptObj* ObjectOf(uint16_t handle) { return KindOf<CZNScriptObj>(GetObjectByHandle(handle)); }

void GiveBackHolderBitmap(CBitmap* bitmap) {
  CObject* object = bitmap;
  // Unload takes the address of a CObject pointer, so the bitmap goes through a local of that
  // type. The caller's own pointer is not changed and must be overwritten or dropped afterwards.
  if (object && g_resourceLocator) g_resourceLocator->Unload(RES_TYPE_BITMAP, &object);
}

// The object's own icon, else its class's "icon".
CBitmap* IconOf(const CZNScriptObj* object) {
  // A unit's own icon wins only when the whole chain down to the bitmap is present; otherwise the
  // class icon is used, and null when that is absent too.
  if (const auto* unit = KindOf<CZNUnit>(const_cast<CZNScriptObj*>(object)))
    if (unit->icon && unit->icon->bitmap) return unit->icon->bitmap->bitmap;
  const CZNScriptClass* c = object ? object->GetScriptClass() : nullptr;
  return c && c->GetIcon() ? c->GetIcon()->bitmap : nullptr;
}

bool IsHero(const CZNScriptObj* object) { return object && (object->dwFlags & kMapObjHero); }

// True when the first selected object's owner lets the local player give
// orders or share control (the local player's own objects always do).
bool FirstOwnerGrants(const HudView& view, uint32_t bits) {
  if (!view.first || !view.local) return false;
  const CZNPlayer* owner = view.first->GetOwner();
  if (!owner) return false;
  if (owner == view.local) return true;
  const int32_t l = view.local->id;
  // The id is range-checked before it indexes the owner's relations. One matching bit is enough,
  // so a caller passing two bits asks for either of them.
  return l >= 0 && l < 16 && (static_cast<uint32_t>(owner->relations[l]) & bits) != 0;
}

// Maps both a null class and the unset marker to an empty string, so callers need only test
// empty() before they fall back.
std::string ClassText(const CZNScriptClass* c, ClassTextProp prop) {
  if (!c) return {};
  const std::string& t = c->GetText(prop);
  return t == CZNScriptClass::kUnsetText ? std::string() : t;
}

}  // namespace

CZNUIHolder::CZNUIHolder(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id)
    : CZNUIQueueVisualization(parent, rect, style, id) {
  m_condition.Init();
}

CZNUIHolder::~CZNUIHolder() {
  delete m_back;
  GiveBackHolderBitmap(m_selFrame);
  GiveBackHolderBitmap(m_noSelFrame);
}

void CZNUIHolder::SetBackImage(CZNImage* image) {
  // Setting the image already held must not delete it; any other image replaces the old one, which
  // the panel owns.
  if (image != m_back) delete m_back;
  m_back = image;
}

void CZNUIHolder::SetFrames(CBitmap* selected, CBitmap* unselected) {
  // Each old frame is given back only when it is really replaced, so passing the current bitmap
  // again keeps it loaded.
  if (selected != m_selFrame) GiveBackHolderBitmap(m_selFrame);
  if (unselected != m_noSelFrame) GiveBackHolderBitmap(m_noSelFrame);
  m_selFrame = selected;
  m_noSelFrame = unselected;
}

// The pointer leads into m_groups and dies when the group is erased or the panel is cleared, so do
// not keep it across a Clear or Refresh.
const HolderGroup* CZNUIHolder::FindGroup(uint32_t key) const {
  auto it = m_groups.find(key);
  return it == m_groups.end() ? nullptr : &it->second;
}

// Finds or assigns the class's ordinal and packs it above five bits of owner + 1. The second class
// met (ordinal 1) with owner 2 gives 0x80000000 | 0x20 | 3 = 0x80000023; owner -1 gives 0 in the
// low bits. The top bit keeps these keys apart from hero keys, which are 16-bit object handles.
uint32_t CZNUIHolder::ClassKey(const CZNScriptClass* scriptClass, int32_t owner) {
  auto it = std::find(m_classOrdinals.begin(), m_classOrdinals.end(), scriptClass);
  // Taken before push_back, which may invalidate the iterator. For a new class this equals the old
  // size, which is the index it is about to get.
  const auto ordinal = static_cast<uint32_t>(it - m_classOrdinals.begin());
  if (it == m_classOrdinals.end()) m_classOrdinals.push_back(scriptClass);
  return 0x80000000u | (ordinal << 5) | static_cast<uint32_t>((owner + 1) & 0x1F);
}

// Class keys contain ordinals, so the numbering may restart only when the items and groups that
// use it go as well. Marks and pick counts are lost with the items.
void CZNUIHolder::Clear() {
  ClearItems();
  m_groups.clear();
  m_classOrdinals.clear();
}

int32_t CZNUIHolder::IndexOfKey(uint32_t key) const {
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (ItemAt(i)->words[kHolderWordKey] == key) return i;
  return -1;
}

// --- What is shown ---

bool CZNUIHolder::CollectHolderContents(std::vector<uint16_t>* out) const {
  out->clear();
  UserInput* input = GetUserInput();
  if (!input) return false;
  const CZNSelection& s = input->current;
  if (s.Count() <= 1) {
    CZNScriptObj* first = KindOf<CZNScriptObj>(s.GetFirstObject());
    if (!first) return false;
    // The hero test comes before the holder test, so a selected hero shows its army even if it
    // also has a holder.
    if (const auto* hero = KindOf<CZNHero>(first)) {
      out->assign(hero->army.handles.begin(), hero->army.handles.end());
      return true;
    }
    if (const CZNHolder* holder = first->GetHolder()) {
      out->assign(holder->list.handles.begin(), holder->list.handles.end());
      return true;
    }
    return false;
  }
  *out = s.CopyHandles();
  const CZNScriptObj* first = ObjectOf(out->front());
  const CZNScriptClass* firstClass = first ? first->GetScriptClass() : nullptr;
  bool mixed = false;
  // One live object of another class than the first is enough to make the selection mixed. Handles
  // that no longer resolve do not count as a difference.
  for (uint16_t h : *out) {
    const CZNScriptObj* o = ObjectOf(h);
    if (o && o->GetScriptClass() != firstClass) mixed = true;
  }
  if (!mixed) {
    out->clear();
    return false;
  }
  // The loop below appends to *out, which can reallocate it, so it walks a copy. The copy also
  // keeps the appended army units from being visited themselves.
  const std::vector<uint16_t> selected = *out;
  for (uint16_t h : selected)
    if (const auto* hero = KindOf<CZNHero>(ObjectOf(h)))
      out->insert(out->end(), hero->army.handles.begin(), hero->army.handles.end());
  return true;
}

// Works out the key and a prepared item first, then looks for an existing group. ClassKey may
// number a new class even when create is false, but no group or item is added then.
QueueVisualizationItem* CZNUIHolder::GroupItemOf(CZNScriptObj* object, bool singleHero, bool create) {
  const CZNHero* hero = nullptr;
  uint32_t key;
  HolderGroup group;
  QueueVisualizationItem item;
  if (IsHero(object)) {
    hero = KindOf<CZNHero>(object);
    key = object->handle;
    group.hero = static_cast<uint16_t>(object->handle);
    item.icon = IconOf(object);
    item.words[kHolderWordFlags] = kHolderHeroGroup | kHolderHeroCounted;
    item.words[kHolderWordOwner] = static_cast<uint32_t>(object->GetPlayerNumber());
  } else if (const CZNHero* leader = singleHero ? nullptr : GetHeroOf(KindOf<CZNUnit>(object))) {
    // A unit of an army counts in its hero's group.
    key = leader->handle;
    group.hero = static_cast<uint16_t>(leader->handle);
    item.icon = IconOf(leader);
    item.words[kHolderWordFlags] = kHolderHeroGroup;
    item.words[kHolderWordOwner] = static_cast<uint32_t>(leader->GetPlayerNumber());
  } else {
    // A free unit, a unit whose hero is gone, or any unit while one hero is
    // selected: by class and owner.
    key = ClassKey(object->GetScriptClass(), object->GetPlayerNumber());
    group.scriptClass = object->GetScriptClass();
    item.icon = IconOf(object);
    item.words[kHolderWordFlags] = 0;
    item.words[kHolderWordOwner] = static_cast<uint32_t>(object->GetPlayerNumber());
  }
  (void)hero;
  // A known group returns its existing item and drops the one prepared above, so its marks, pick
  // count and frame survive. A group without a row item yields null.
  auto it = m_groups.find(key);
  if (it != m_groups.end()) {
    const int32_t index = IndexOfKey(key);
    return index >= 0 ? ItemAt(index) : nullptr;
  }
  if (!create) return nullptr;
  group.key = key;
  // The group and its item are added together, since later lookups go from one to the other by
  // key. New groups start unmarked, with the unselected frame.
  m_groups.emplace(key, group);
  item.transparent = 1;
  item.overlay = m_noSelFrame;
  item.value = 0;
  item.maximum = 0;
  item.number = 0;
  item.words[kHolderWordKey] = key;
  item.words[kHolderWordPick] = 0;
  AddItem(item);
  return ItemAt(ItemCount() - 1);
}

// Recounts the groups from scratch while reusing their items. A rebuild clears first, so the marks
// go; without one they stay for every group that still has objects.
void CZNUIHolder::Refresh(bool rebuild) {
  if (rebuild) Clear();
  if (!m_condition.Test()) {
    Clear();
    SetStyle(GetStyle() | kUiInactive, true);
    Invalidate(nullptr, true);
    return;
  }
  SetStyle(GetStyle() & ~kUiInactive, true);
  UserInput* input = GetUserInput();
  // Leaves without recounting when there is no bar class; the row keeps what it held at this
  // point.
  if (!input || !input->GetBarClass()) return;
  std::vector<uint16_t> objects;
  if (!CollectHolderContents(&objects) || objects.empty()) {
    Clear();
    Invalidate(nullptr, true);
    return;
  }
  const bool singleHero = input->current.Count() == 1 && IsHero(KindOf<CZNScriptObj>(input->GetFirstSelected()));
  // Only the totals are reset. Flags, pick count and overlay are left alone, which is what carries
  // marks over a periodic refresh.
  for (int32_t i = 0; i < ItemCount(); ++i) {
    QueueVisualizationItem* item = ItemAt(i);
    item->number = 0;
    item->value = 0;
    item->maximum = 0;
  }
  for (uint16_t h : objects) {
    CZNScriptObj* o = ObjectOf(h);
    if (!o) continue;
    QueueVisualizationItem* item = GroupItemOf(o, singleHero, true);
    if (!item) continue;
    item->number += 1;
    // Summed in 64 bits and kept within the item's 32-bit fields.
    item->value = static_cast<int32_t>(std::min<int64_t>(int64_t(item->value) + o->health, INT32_MAX));
    item->maximum = static_cast<int32_t>(std::min<int64_t>(int64_t(item->maximum) + o->maxhealth, INT32_MAX));
    // A group first created by an army unit lacks this bit; it is added here once the hero itself
    // turns up among the objects.
    if (IsHero(o)) item->words[kHolderWordFlags] |= kHolderHeroCounted;
  }
  // Runs backwards because removing an item shifts the later ones down. The group is erased first,
  // while the item still holds its key.
  for (int32_t i = ItemCount() - 1; i >= 0; --i) {
    QueueVisualizationItem* item = ItemAt(i);
    if (item->number == 0) {
      m_groups.erase(item->words[kHolderWordKey]);
      RemoveItem(i);
      continue;
    }
    const uint32_t heroBits = kHolderHeroGroup | kHolderHeroCounted;
    // The hero is taken out of the shown number: a hero with five units counts 6 and shows 5. A
    // hero alone would give 0, so it is stored as -1 instead.
    if ((item->words[kHolderWordFlags] & heroBits) == heroBits) item->number = item->number == 1 ? -1 : item->number - 1;
  }
  Invalidate(nullptr, true);
}

int32_t CZNUIHolder::OnMessage(HeapMessage* msg) {
  if (msg->id == kPanelMsgUpdate || msg->id == kPanelMsgRefresh) Refresh(msg->id == kPanelMsgRefresh);
  return CZNUIQueueVisualization::OnMessage(msg);
}

void CZNUIHolder::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  UserInput* input = GetUserInput();
  // This is where marks gathered with Shift held take effect; a click without Shift applies them
  // itself.
  if (code == 0x202 && value1 == 16 && input && input->GetBarClass() && m_condition.Test()) ApplyHolderSelection();
  CZNUIQueueVisualization::OnNotify(code, value1, value2);
}

// --- Selection ---

void CZNUIHolder::ApplyHolderSelection() {
  UserInput* input = GetUserInput();
  if (!input) return;
  std::vector<uint16_t> objects;
  // Contents and singleHero are read before the selection is cleared, because both depend on it.
  // singleHero must be worked out as in Refresh, or the keys would not match the shown groups.
  CollectHolderContents(&objects);
  const bool singleHero = input->current.Count() == 1 && IsHero(KindOf<CZNScriptObj>(input->GetFirstSelected()));
  bool cleared = false;
  for (uint16_t h : objects) {
    CZNScriptObj* o = ObjectOf(h);
    if (!o) continue;
    QueueVisualizationItem* item = GroupItemOf(o, singleHero, false);
    if (!item) continue;
    const uint32_t flags = item->words[kHolderWordFlags];
    // A hero group that counts its hero selects only the hero.
    if (!IsHero(o) && (flags & kHolderHeroCounted)) continue;
    if (!(flags & kHolderMarked)) continue;
    // The old selection is dropped only once a live object of a marked group is found. With
    // nothing marked it stays untouched, which AttachToHero relies on.
    if (!cleared) {
      input->ClearSelection(false);
      cleared = true;
    }
    // Each selected unit uses up one pick, in the order collected: with a pick count of 2 and five
    // units, the first two are selected. kHolderPickAll is 65536, more than 16-bit handles can
    // exhaust.
    if (item->words[kHolderWordPick] > 0) {
      input->Select(o, false);
      item->words[kHolderWordPick] -= 1;
    }
  }
  for (int32_t i = 0; i < ItemCount(); ++i) {
    QueueVisualizationItem* item = ItemAt(i);
    item->words[kHolderWordFlags] &= ~kHolderMarked;
    item->words[kHolderWordPick] = 0;
    item->overlay = m_noSelFrame;
  }
  if (cleared) input->UpdateSelection(true);
  Invalidate(nullptr, true);
}

bool CZNUIHolder::Commandable() const {
  UserInput* input = GetUserInput();
  return input && input->current.Count() > 0 && input->current.IsCommandable();
}

// --- Clicks ---

void CZNUIHolder::OnItemClick(int32_t index, int32_t kind) {
  const HudView view = CurrentHudView();
  if (!m_condition.TestWith(view) || !view.barClass) return;
  QueueVisualizationItem* item = ItemAt(index);
  const bool shift = KeyHeld(16);
  const bool grants = FirstOwnerGrants(view, kHudShowCeaseFire | kHudShowControl);
  if (item && grants && ((kind >= kRowClick && kind <= 5) || kind == kRowDoubleClick)) {
    uint32_t& flags = item->words[kHolderWordFlags];
    uint32_t& pick = item->words[kHolderWordPick];
    // Ctrl never unmarks, it only raises the count. Three Ctrl clicks with Shift held leave a pick
    // count of 3; Ctrl alone selects one unit at once. A plain click toggles between all and none.
    if (KeyHeld(17)) {
      flags |= kHolderMarked;
      pick += 1;
    } else {
      flags ^= kHolderMarked;
      pick = (flags & kHolderMarked) ? kHolderPickAll : 0;
    }
    item->overlay = (flags & kHolderMarked) ? m_selFrame : m_noSelFrame;
    Invalidate(nullptr, true);
    if (!shift) ApplyHolderSelection();
  } else if (item && grants && kind == kRowRightClick && !shift) {
    const HolderGroup* group = FindGroup(item->words[kHolderWordKey]);
    // The item has no group behind it, so the row no longer matches m_groups and is emptied until
    // a refresh fills it again.
    if (!group) {
      Clear();
    } else {
      const CZNScriptObj* hero = group->hero != 0xFFFF ? ObjectOf(group->hero) : nullptr;
      std::string topic = hero ? ClassText(hero->GetScriptClass(), kClassPropHelp) : ClassText(group->scriptClass, kClassPropHelp);
      if (!topic.empty()) {
        OpenHelp(topic.c_str());
      } else {
        // When the class has no help topic, a general one from the constants is opened, provided
        // the parent is the interface window and its help is ready.
        const char* fallback = g_constIni ? g_constIni->GetString("GamePlay", "UpperInterfaceHelp") : nullptr;
        auto* panel = KindOf<CZNInterfaceWnd>(Parent());
        if (fallback && *fallback && panel && panel->IsHelpReady()) OpenHelp(fallback);
      }
    }
  } else if (item && grants && kind == kRowRightClick && shift) {
    AttachToHero(index);
  }
  // Passes the index rather than the item, because the steps above may have cleared or changed the
  // row.
  SetHoverText(index);
}

void CZNUIHolder::AttachToHero(int32_t index) {
  QueueVisualizationItem* item = ItemAt(index);
  if (!item || !(item->words[kHolderWordFlags] & kHolderHeroGroup)) return;
  // The key is copied out because the checks below compare it with the live hero's handle; a
  // mismatch means the group is stale and the row is emptied.
  const uint32_t key = item->words[kHolderWordKey];
  const HolderGroup* group = FindGroup(key);
  CZNScriptObj* hero = group ? ObjectOf(group->hero) : nullptr;
  if (!hero || hero->handle != key) {
    Clear();
    return;
  }
  UserInput* input = GetUserInput();
  CZNBasicGame* game = GetGame();
  if (!input) return;
  // Saved before ApplyHolderSelection replaces the selection with the marked units, so that it can
  // be brought back at the end.
  const std::vector<uint16_t> saved = input->current.CopyHandles();
  ApplyHolderSelection();
  if (Commandable()) {
    // The command built below carries only the player, the command info and the target, not the
    // units, so the selection is committed before it is queued.
    input->CommitSelection();
    TUCmdInfo* attach = g_cmdRegistry ? g_cmdRegistry->GetCommandInfoByName("attach") : nullptr;
    if (!attach) {
      // A command without description would run nothing at its tick.
      GetLog()->Error("The command 'attach' is not defined: the units do not join the hero");
    } else if (game) {
      auto* command = new CZNCmdUI();
      command->SetPlayer(game->GetLocalPlayer());
      command->info = attach;
      command->target = static_cast<uint16_t>(hero->handle);
      game->QueueCommand(command);
    }
    input->ClearSelection(false);
  }
  // Handles are resolved afresh, so objects that are gone by now are left out of the restored
  // selection.
  for (uint16_t h : saved)
    if (CZNScriptObj* o = ObjectOf(h)) input->Select(o, false);
  input->UpdateSelection(true);
}

// --- Hover text ---

void CZNUIHolder::SetHelp(const std::string& text) {
  m_help = HudHelpText(text);
  // The line is written only when its text differs, so hovering over the same item does not set it
  // again.
  if (CZNTextLine* line = GetGameHelpLine())
    if (m_help != line->GetText()) line->SetText(m_help.c_str());
}

void CZNUIHolder::SetHoverText(int32_t index) {
  const QueueVisualizationItem* item = index >= 0 ? ItemAt(index) : nullptr;
  if (!item) {
    SetHelp("");
    return;
  }
  const HolderGroup* group = FindGroup(item->words[kHolderWordKey]);
  if (!group) {
    if (CZNConsole* console = GetGameConsole()) console->Print("Cant find the key");
    Clear();
    return;
  }
  char buffer[256];
  if (item->words[kHolderWordFlags] & kHolderHeroGroup) {
    const auto* hero = KindOf<CZNUnit>(ObjectOf(group->hero));
    // The group remembers only a handle, so the hero must still resolve and match the key before
    // its name and level are read.
    if (!hero || hero->handle != group->key) {
      if (CZNConsole* console = GetGameConsole()) console->Print("pHero == NULL");
      Clear();
      return;
    }
    const std::string name = ClassText(hero->GetScriptClass(), kClassPropDisplayName);
    HudFormat(buffer, sizeof buffer, "%s1 (level %d2)", name.c_str(), hero->GetLevel());
  } else {
    if (!group->scriptClass) {
      if (CZNConsole* console = GetGameConsole()) console->Print("pClass == NULL");
      Clear();
      return;
    }
    const std::string name = ClassText(group->scriptClass, kClassPropDisplayName);
    // A class named "Archer" gives "One Archer" for one unit and "3 Archers" for three when it has
    // no plural text of its own.
    if (item->number == 1) {
      HudFormat(buffer, sizeof buffer, "One %s1", name.c_str());
    } else {
      std::string plural = ClassText(group->scriptClass, kClassPropDisplayNamePlural);
      if (plural.empty()) plural = name + "s";
      HudFormat(buffer, sizeof buffer, "%d1 %s2", item->number, plural.c_str());
    }
  }
  SetHelp(buffer);
}

// --- Drawing and tools ---

void CZNUIHolder::DrawItem(CDC* dc, const QueueVisualizationItem& item, int32_t x) {
  if (m_back && dc) {
    ImageDrawParams params;
    // The owner was stored as unsigned; the cast back restores -1 for no owner, which becomes ramp
    // value 0, and player 2 becomes 3. The back is drawn first so that the base class paints over
    // it.
    params.ops.Add(SHADER_OP_PLAYER_RAMP, static_cast<int32_t>(item.words[kHolderWordOwner]) + 1);
    m_back->BlitFrame(dc, x, Rect().top, &params);
  }
  CZNUIQueueVisualization::DrawItem(dc, item, x);
}

std::string CZNUIHolder::DescribeItem(int32_t index) const {
  const QueueVisualizationItem* item = ItemAt(index);
  const HolderGroup* group = item ? FindGroup(item->words[kHolderWordKey]) : nullptr;
  if (!group) return "-";
  const CZNScriptClass* c = group->scriptClass;
  // A hero group has no class of its own, so when its hero is gone the result is "-".
  if (group->hero != 0xFFFF)
    if (const CZNScriptObj* hero = ObjectOf(group->hero)) c = hero->GetScriptClass();
  return c ? c->GetId() : "-";
}

// --- Loader ---

const char* UILoadUIHolder(CWindow** control, CWindow* parent, CUITemplateReader* reader) {
  // Creates the panel only when the caller passes none. An error return after this point leaves
  // *control set.
  if (!*control) {
    if (!parent) return ERR_BADPARAMS;
    *control = new CZNUIHolder(parent, nullptr, kUiVisible, 0);
  }
  if (auto* holder = KindOf<CZNUIHolder>(*control)) {
    int16_t x, y;
    CBitmap* selected = reader->GetImage("SelFrameImage", &x, &y);
    CBitmap* unselected = reader->GetImage("NoSelFrameImage", &x, &y);
    // The frames are handed over before they are checked, so the panel gives them back even when
    // loading stops below. A missing selected frame or back image is an error; a missing
    // unselected frame is only logged.
    holder->SetFrames(selected, unselected);
    if (!selected) {
      GetLog()->Error("'SelFrameImage' key not found or has invalid value while loading a 'UIHolder' control!");
      return ERR_INVALIDFORMAT;
    }
    if (!unselected)
      GetLog()->Error("'NoSelFrameImage' key not found or has invalid value while loading a 'UIHolder' control!");
    std::string file;
    CZNImage* back = nullptr;
    // A nonzero result from GetText means the key could not be read; only otherwise is the image
    // file opened.
    const char* err = reader->GetText("BackImage", &file) ? ERR_NOTFOUND : OpenZNImageFile(file.c_str(), &back);
    if (err) {
      delete back;
      GetLog()->Error("'BackImage' key not found or has invalid value while loading a 'UIHolder' control!");
      return ERR_INVALIDFORMAT;
    }
    holder->SetBackImage(back);
    ReadHudCondition(reader, &holder->Condition());
  }
  return UILoadQueueVisualization(control, parent, reader);
}
