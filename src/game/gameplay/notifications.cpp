/*
 * Turns reported game events into sounds, zoom-map icons and console lines. A report enters
 * through one of the show functions or the script function, FindSlot picks the slot of its id, and
 * Show either extends an entry still on display or appends a new one. An entry and its icon point
 * at each other, so an icon has to be deleted while its entry is alive. Entries also point at
 * their type record, which must outlive them. Icons run on messages they post to themselves,
 * checking game time at each tick.
 */
#include "game/gameplay/notifications.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/int_math.h"
#include "foundation/log.h"
#include "foundation/mem_str.h"
#include "foundation/mem_allocator.h"
#include "foundation/translation_table.h"
#include "foundation/xml_reader.h"
#include "game/gameplay/player.h"
#include "game/scriptapi/input_controls.h"
#include "game/map/console_print.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/map_obj.h"
#include "game/scriptapi/native_args.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/view/view.h"
#include "game/view/zoom_map.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "sound/sound_manager.h"
#include "sprites/zn_image.h"
#include "text/language.h"

CZNUserNotifications* g_userNotifications = nullptr;

namespace {

constexpr uint32_t kIconTickMsg = 0x29007600;

uint32_t NotificationsNow();

// A notification's icon on the zoom map: a zoom-map icon that animates its
// frames, follows its entry and deletes itself once the entry expired. It
// takes no clicks (they reach the picture underneath); where icons overlap
// only the one of the highest priority is drawn. Its destructor clears the
// entry's pointer, whichever of the zoom map and the registry goes first.
class CZNNotificationIcon final : public CZNZoomMapIcon, public NotificationIcon {
 public:
  CZNNotificationIcon(TZNNotificationEntry* e, CZNImage* image, int32_t x, int32_t y, uint32_t frameTime)
      : CZNZoomMapIcon(x, y, image, 0),
        entry(e),
        frameChangeTime(frameTime),
        priority(e && e->type ? e->type->priority : 0) {
    Icons().push_back(this);
  }
  ~CZNNotificationIcon() override {
    auto& icons = Icons();
    icons.erase(std::remove(icons.begin(), icons.end(), this), icons.end());
    // The entry is null when OnMessage deletes the icon after expiry. Otherwise the back pointer
    // is cleared so that neither Show nor the registry deletes the icon a second time.
    if (entry && entry->icon == static_cast<NotificationIcon*>(this)) entry->icon = nullptr;
  }
  bool HitTest(TShortPoint) override { return false; }
  void Paint(CDC* dc, const TShortRect& clip) override {
    const TShortRect& r = Rect();
    for (const CZNNotificationIcon* other : Icons()) {
      // Only a strictly higher priority hides this icon, so equal ones are both drawn. Rectangles
      // that merely share an edge count as overlapping.
      if (other == this || other->priority <= priority) continue;
      const TShortRect& o = other->Rect();
      if (o.left <= r.right && r.left <= o.right && o.top <= r.bottom && r.top <= o.bottom) return;
    }
    CZNZoomMapIcon::Paint(dc, clip);
  }
  int32_t OnMessage(HeapMessage* msg) override {
    if (msg->id == kIconTickMsg) {
      // At exactly the expiry time the icon still lives. Both pointers are cut before the delete,
      // and the function returns at once because no member may be touched afterwards.
      if (NotificationsNow() > entry->expiry) {
        entry->icon = nullptr;
        entry = nullptr;
        delete this;
        return 0;
      }
      int32_t x, y;
      entry->GetPosition(false, &x, &y);
      if (x != -1 && y != -1) MoveTo(x, y);
      PostWindowMessage(this, kIconTickMsg, 0, 0, frameChangeTime);
      // The lower bound of 1 keeps the modulo from dividing by zero. With 4 columns, frame 3 is
      // followed by (3 + 1) % 4 = 0.
      const int32_t columns = image ? std::max(1, image->GetColumns()) : 1;
      SetFrame((frameColumn + 1) % columns, frameRow);
    }
    return CZNZoomMapIcon::OnMessage(msg);
  }

  static std::vector<CZNNotificationIcon*>& Icons() {
    static std::vector<CZNNotificationIcon*> icons;
    return icons;
  }

  TZNNotificationEntry* entry;
  uint32_t frameChangeTime;
  uint32_t priority;
};

// Icons go on the current zoom map; without one no icon is made.
NotificationIcon* MakeZoomMapIcon(TZNNotificationEntry* entry, CZNImage* image, int32_t x, int32_t y,
                                  uint32_t frameTime) {
  if (!GetZoomMap()) return nullptr;
  auto* icon = new CZNNotificationIcon(entry, image, x, y, frameTime);
  // This first tick starts the chain. Later ones are posted by OnMessage, so without it the icon
  // would neither animate, move nor expire.
  icon->PostWindowMessage(icon, kIconTickMsg, 0, 0, frameTime);
  return icon;
}

NotificationIconFactory g_iconFactory = MakeZoomMapIcon;

uint32_t NotificationsNow() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetGameTimeValue() : 0;
}

// Only the pair (-1, -1) means unknown; (-1, 5) still counts as a position here, although Show
// places no icon at it.
bool Known(int32_t x, int32_t y) { return !(x == -1 && y == -1); }

bool InsideMap(int32_t x, int32_t y) {
  CZNMap* map = GetCurrentMap();
  if (!map) return false;
  return x >= map->rect.left && x <= map->rect.right && y >= map->rect.top && y <= map->rect.bottom;
}

// Object positions: a map object's, else unknown.
bool ObjectPos(uint16_t handle, int32_t* x, int32_t* y) {
  CZNMapObj* o = KindOf<CZNMapObj>(GetObjectByHandle(handle));
  if (!o) return false;
  *x = o->x;
  *y = o->y;
  return true;
}

// Decimal with leading blanks and a sign; stops at the first other char.
int32_t ParseNumber(const std::string& v) { return static_cast<int32_t>(std::strtol(v.c_str(), nullptr, 10)); }

// The squares are summed in 64 bits and capped at the 32-bit maximum, so a very long distance
// cannot wrap to a short one and cause a merge. Offsets of 300 and 400 sum to 250000 and give 500.
uint32_t Distance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  const int64_t dx = static_cast<int64_t>(ax) - bx, dy = static_cast<int64_t>(ay) - by;
  const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
  return IntSqrt(sq > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(sq));
}

}  // namespace

NotificationCounts& GetNotificationCounts() {
  static NotificationCounts counts;
  return counts;
}

void SetNotificationIconFactory(NotificationIconFactory factory) { g_iconFactory = factory ? factory : MakeZoomMapIcon; }

// --- Entries ---

void TZNNotificationEntry::ReportObject(uint16_t handle) {
  const uint32_t expires = NotificationsNow() + type->objnotifytime;
  // A handle is listed once. A repeated report only renews its time, so no object weighs double in
  // the averaged position.
  for (TZNNotifiedObject& o : objects) {
    if (o.handle == handle) {
      o.expiry = expires;
      return;
    }
  }
  objects.push_back(TZNNotifiedObject{handle, expires});
}

void TZNNotificationEntry::GetPosition(bool force, int32_t* x, int32_t* y) {
  if (Known(fixedX, fixedY)) {
    *x = fixedX, *y = fixedY;
    return;
  }
  const uint32_t now = NotificationsNow();
  // The value -1 turns timed recomputing off. With 100 and a last computation at 5000, the cache
  // serves up to 5100 and is renewed from 5101 on.
  const bool due = type->changepositiontime != -1 &&
                   now > positionTime + static_cast<uint32_t>(type->changepositiontime);
  if (force || due) {
    std::vector<TZNNotifiedObject> kept;
    int64_t sx = 0, sy = 0, n = 0;
    // Objects whose report has run out leave the list. One whose handle no longer resolves stays
    // until then but adds nothing to the average. Objects at (400, 600) and (600, 800) give (500,
    // 700).
    for (const TZNNotifiedObject& o : objects) {
      if (o.expiry < now) continue;
      kept.push_back(o);
      int32_t ox, oy;
      if (ObjectPos(o.handle, &ox, &oy) && Known(ox, oy)) sx += ox, sy += oy, ++n;
    }
    objects.swap(kept);
    positionTime = now;
    cachedX = n ? static_cast<int32_t>(sx / n) : -1;
    cachedY = n ? static_cast<int32_t>(sy / n) : -1;
  }
  *x = cachedX, *y = cachedY;
}

// --- Slots ---

void TZNNotificationSlot::Show(const char* text, int32_t x, int32_t y, uint16_t object) {
  const TZNNotificationType* t = type;
  const uint32_t now = NotificationsNow();
  int32_t rx = x, ry = y;
  // The object's place replaces the x and y passed in; a handle that is not a map object's leaves
  // the report without a position.
  if (object != 0xFFFF && !ObjectPos(object, &rx, &ry)) rx = ry = -1;
  const bool rKnown = Known(rx, ry);
  for (auto it = entries.begin(); it != entries.end();) {
    // The walk also removes expired entries, but only up to the first match. The icon goes before
    // its entry because its destructor still uses the entry.
    if (it->expiry < now) {
      delete it->icon;
      it = entries.erase(it);
      continue;
    }
    int32_t px, py;
    it->GetPosition(false, &px, &py);
    const bool pKnown = Known(px, py);
    // Two known places match when strictly nearer than the radius: with 500, a distance of 499
    // merges and 500 does not. One known and one unknown place match at any radius. Two unknown
    // ones do not, so such reports each get their own entry.
    const bool match = (rKnown && pKnown) ? Distance(rx, ry, px, py) < t->suspendradius : rKnown != pKnown;
    if (!match) {
      ++it;
      continue;
    }
    it->expiry = now + t->activetime;
    if (object != 0xFFFF) {
      it->ReportObject(object);
    } else if (t->changepositiontime != -1 && it->positionTime + static_cast<uint32_t>(t->changepositiontime) < now &&
               it->icon && InsideMap(it->fixedX, it->fixedY)) {
      it->fixedX = x, it->fixedY = y;
      it->positionTime = now;
    }
    return;
  }
  // A list keeps element addresses stable, which the icon relies on because it holds a pointer to
  // this entry.
  entries.emplace_back();
  TZNNotificationEntry& e = entries.back();
  e.fixedX = x, e.fixedY = y;
  e.type = t;
  e.positionTime = now;
  e.expiry = now + t->activetime;
  if (object != 0xFFFF) {
    e.ReportObject(object);
    int32_t ignored[2];
    // Forced because positionTime was just set to now: an ordinary call would return the still
    // empty cache of -1, -1.
    e.GetPosition(true, &ignored[0], &ignored[1]);
  }
  NotificationCounts& counts = GetNotificationCounts();
  if (!t->sound.empty()) {
    ++counts.sounds;
    if (g_soundManager) g_soundManager->PlaySound(t->sound.c_str(), 2000, 6, -1, -1, 0, 100);
  }
  int32_t px, py;
  e.GetPosition(false, &px, &py);
  if (t->image && Known(px, py) && px != -1 && py != -1 && InsideMap(px, py)) {
    ++counts.iconRequests;
    if (g_iconFactory) e.icon = g_iconFactory(&e, t->image, px, py, t->framechangetime);
  }
  const char* shown = text && *text ? text : t->text.c_str();
  if (*shown) {
    const int32_t used = GetGameConsoleLineCount();
    const char* last = used > 0 ? GetGameConsoleLine(used - 1) : nullptr;
    // Compared with the console's newest line only, so the same text can appear again once
    // something else has been printed.
    if (!last || std::string(last) != shown) {
      ++counts.lines;
      PrintOnGameConsole(shown);
    }
  }
}

// --- Registry ---

CZNUserNotifications::~CZNUserNotifications() {
  // Icons first: an icon may still refer to its entry.
  for (auto& [id, slot] : slots)
    for (TZNNotificationEntry& e : slot.entries) {
      delete e.icon;
      e.icon = nullptr;
    }
  slots.clear();
  for (auto& [id, type] : types) delete type.image;
}

const char* CZNUserNotifications::LoadFile(const char* path) {
  CXmlReader reader(this, CMemAllocator::Get());
  return reader.LoadFile(path, 2048);
}

int32_t CZNUserNotifications::OnElementStart(CXmlReader*, XmlElement* element) {
  // Parent elements are not checked, so a notification counts at any depth. Fields whose attribute
  // is missing keep the defaults of the fresh record.
  if (!element->name || StrICompare(element->name, "notification") != 0) return 0;
  TZNNotificationType read;
  std::string id, anim;
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const char* name = element->attributes[i].name;
    const std::string v = XmlUnescape(element->attributes[i].value);
    auto is = [&](const char* key) { return StrICompare(name, key) == 0; };
    if (is("id")) id = v;
    else if (is("anim")) anim = v;
    else if (is("sound")) read.sound = v;
    else if (is("text")) read.text = v;
    else if (is("objnotifytime")) read.objnotifytime = static_cast<uint32_t>(ParseNumber(v));
    else if (is("suspendradius")) read.suspendradius = static_cast<uint32_t>(ParseNumber(v));
    else if (is("activetime")) read.activetime = static_cast<uint32_t>(ParseNumber(v));
    else if (is("changepositiontime")) read.changepositiontime = ParseNumber(v);
    else if (is("framechangetime")) read.framechangetime = static_cast<uint32_t>(ParseNumber(v));
    else if (is("priority")) read.priority = static_cast<uint32_t>(ParseNumber(v));
  }
  TZNNotificationType& type = types[id];
  // A later element of the same id replaces the earlier one; slots keep
  // pointing at the same record.
  delete type.image;
  type = read;
  type.image = nullptr;
  // A nonzero result means failure. The type stays usable without its picture; Show then makes no
  // icon for it.
  if (!anim.empty() && OpenZNImageFile(anim.c_str(), &type.image)) {
    type.image = nullptr;
    GetLog()->Error("Couldn't load notification animation %s", anim.c_str());
  }
  if (g_gameTranslation && !type.text.empty()) type.text = g_gameTranslation->Translate(type.text.c_str(), "");
  return 0;
}

TZNNotificationSlot* CZNUserNotifications::FindSlot(const char* id) {
  CZNBasicGame* game = GetGame();
  if (g_shell.editor || !game || !game->IsDataReady() || !id) return nullptr;
  auto t = types.find(id);
  if (t == types.end()) return nullptr;
  TZNNotificationSlot& slot = slots[id];
  // Map nodes do not move, so this pointer stays valid while further types are added.
  slot.type = &t->second;
  return &slot;
}

void LoadNotifications() {
  UnloadNotifications();
  g_userNotifications = new CZNUserNotifications();
  if (g_userNotifications->LoadFile("data/znNotifications.xml")) GetLog()->Error("Failed loading znNotifications.xml");
}

void UnloadNotifications() {
  delete g_userNotifications;
  g_userNotifications = nullptr;
}

void ShowUserNotification(const char* id, const char* text, int32_t x, int32_t y) {
  TZNNotificationSlot* slot = g_userNotifications ? g_userNotifications->FindSlot(id) : nullptr;
  if (!slot) return;
  slot->Show(text, x, y, 0xFFFF);
  if (x != -1 && y != -1) g_userNotifications->lastX = x, g_userNotifications->lastY = y;
}

void ShowUserNotificationAtObject(const char* id, const char* text, uint16_t object) {
  TZNNotificationSlot* slot = g_userNotifications ? g_userNotifications->FindSlot(id) : nullptr;
  int32_t x, y;
  if (!slot || object == 0xFFFF || !ObjectPos(object, &x, &y)) return;
  // Passing -1, -1 leaves the fixed position unset, so the entry follows the object through the
  // cached one.
  slot->Show(text, -1, -1, object);
  if (x != -1 && y != -1) g_userNotifications->lastX = x, g_userNotifications->lastY = y;
}

// --- Script functions ---

namespace {

int32_t ShowLastNotificationPos(ScriptStack*, const uint8_t*) {
  CZNUserNotifications* n = g_userNotifications;
  if (!n || n->lastX == -1 || n->lastY == -1 || !g_view) return 0;
  const TPoint screen = MapToScreen(TPoint{n->lastX, n->lastY});
  g_view->CenterOn(screen.x, screen.y, nullptr);
  return 0;
}

int32_t UserNotification(ScriptStack* s, const uint8_t*) {
  // Arguments are popped in the reverse of the registered order. Both strings are released below
  // whether or not anything is shown.
  const int32_t player = s->PopInt();
  const ScriptPoint pos = s->PopPoint();
  const ScriptStringId text = s->PopStr();
  const ScriptStringId id = s->PopStr();
  CZNBasicGame* game = GetGame();
  CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  // Script player numbers start at 1, so number 1 means the player whose ID is 0.
  if (local && IsScriptPlayerNumber(player) && player - 1 == local->ID())
    ShowUserNotification(ScriptStringText(id), ScriptStringText(text), pos.x, pos.y);
  ReleaseScriptString(text);
  ReleaseScriptString(id);
  return 0;
}

}  // namespace

int32_t RegisterNotificationFunctions(ScriptHost* h) {
  if (h->RegisterFunction(ShowLastNotificationPos, "ShowLastNotificationPos", kScriptVoid, {})) return -1;
  if (h->RegisterFunction(UserNotification, "UserNotification", kScriptVoid,
                          {kScriptStr, kScriptStr, kScriptPoint, kScriptInt}))
    return -1;
  return 0;
}
