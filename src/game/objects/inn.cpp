// The inn records and the inn script functions. Every lookup of slots walks
// the "/Inns/N" entries the environment holds (a sorted map), so its cost
// follows the records present, whatever count "/Inns/" claims.
#include "game/objects/inn.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "game/objects/building_kinds.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "persist/object_handles.h"
#include "script/builtin_types.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"


namespace {

// The bare key "/Inns/" holds the slot count, "/Inns/3" is non-zero while slot 3 is in use, and
// "/Inns/3/name" is one of its fields. Record paths carry the closing slash, so a field name can
// be appended directly.
const char kInnsRoot[] = "/Inns/";
constexpr size_t kInnsRootLength = sizeof kInnsRoot - 1;
// RemoveInn erases exactly these fields, so a field added to AddInnRecord belongs here too, or it
// stays behind in the environment.
const char* const kInnFields[] = {"map_folder", "name", "display_name", "state", "x", "y"};

std::string SlotKey(int32_t slot) { return kInnsRoot + std::to_string(slot); }

// The empty path reads as the empty text and takes no writes.
std::string Read(const std::string& path, const char* field) {
  return g_environment && !path.empty() ? g_environment->GetValue(path + field) : std::string();
}
int32_t ReadInt(const std::string& path, const char* field) {
  return g_environment && !path.empty() ? g_environment->GetIntValue(path + field) : 0;
}
void Write(const std::string& path, const char* field, const std::string& value) {
  if (g_environment && !path.empty()) g_environment->SetValue(path + field, value);
}
void WriteInt(const std::string& path, const char* field, int32_t value) {
  if (g_environment && !path.empty()) g_environment->SetIntValue(path + field, value);
}

// Relies on kInnOpen being the lowest state value and kInnHidden the highest.
int32_t ClampState(int32_t s) { return std::clamp<int32_t>(s, kInnOpen, kInnHidden); }

// The slot number of a key "/Inns/N" (decimal, no leading zero, below
// 10^9), or -1.
int32_t SlotOfKey(const std::string& key) {
  // Refuses the bare count key, and more than nine digits, so the largest result, 999999999, fits
  // an int32_t.
  if (key.size() <= kInnsRootLength || key.size() > kInnsRootLength + 9) return -1;
  if (key.compare(0, kInnsRootLength, kInnsRoot) != 0) return -1;
  // "/Inns/0" passes but "/Inns/07" does not, so a slot has just one key and SlotKey rebuilds it
  // exactly.
  if (key[kInnsRootLength] == '0' && key.size() > kInnsRootLength + 1) return -1;
  int32_t slot = 0;
  for (size_t i = kInnsRootLength; i < key.size(); ++i) {
    // This also rejects field keys: "/Inns/3/name" stops at the slash after the 3.
    if (key[i] < '0' || key[i] > '9') return -1;
    slot = slot * 10 + (key[i] - '0');
  }
  return slot;
}

// The slots whose "/Inns/N" reads non-zero, in number order.
std::vector<int32_t> UsedSlots() {
  std::vector<int32_t> used;
  if (!g_environment) return used;
  const auto& entries = g_environment->Entries();
  // Keys sharing the prefix lie next to each other in the sorted map, so the walk starts at the
  // first of them and ends at the first key without it.
  for (auto it = entries.lower_bound(kInnsRoot); it != entries.end(); ++it) {
    if (it->first.compare(0, kInnsRootLength, kInnsRoot) != 0) break;
    const int32_t slot = SlotOfKey(it->first);
    if (slot >= 0 && g_environment->GetIntValue(it->first) != 0) used.push_back(slot);
  }
  // Text order puts "/Inns/10" before "/Inns/2". AddInnRecord's search for a gap needs number
  // order.
  std::sort(used.begin(), used.end());
  return used;
}

}  // namespace

// This is an upper bound for slot numbers rather than a tally of inns: AddInnRecord raises it, and
// RemoveInn leaves it alone.
int32_t GetInnCount() { return g_environment ? g_environment->GetIntValue(kInnsRoot) : 0; }

std::string GetInnPath(int32_t slot) {
  if (slot < 0 || !g_environment || g_environment->GetIntValue(SlotKey(slot)) == 0) return {};
  return SlotKey(slot) + "/";
}

// When several records match, the one with the lowest slot number wins.
std::string FindInnPath(const std::string& mapFolder, const std::string& name) {
  for (int32_t slot : UsedSlots()) {
    const std::string path = SlotKey(slot) + "/";
    if (Read(path, "map_folder") == mapFolder && Read(path, "name") == name) return path;
  }
  return {};
}

int32_t AddInnRecord(const std::string& mapFolder) {
  if (!g_environment) return -1;
  // The lowest number that no used slot has: at most the number of used
  // slots, so the count below never overflows.
  int32_t slot = 0;
  // With slots 0, 1 and 3 used, slot steps to 2, meets 3 and stops, so the gap at 2 is filled.
  // Without a gap it ends one past the last used slot.
  for (int32_t used : UsedSlots()) {
    if (used != slot) break;
    ++slot;
  }
  // The count grows only for a slot beyond it: with a count of 4, reusing slot 2 leaves 4, while
  // taking slot 4 makes it 5.
  if (slot >= GetInnCount()) g_environment->SetIntValue(kInnsRoot, slot + 1);
  g_environment->SetIntValue(SlotKey(slot), 1);
  const std::string path = SlotKey(slot) + "/";
  // Every field is written, so nothing left under a reused number shows through in the new record.
  Write(path, "map_folder", mapFolder);
  Write(path, "name", "");
  Write(path, "display_name", "");
  WriteInt(path, "state", kInnHidden);
  WriteInt(path, "x", 0);
  WriteInt(path, "y", 0);
  return slot;
}

// The hall remembers its record only by slot number, in data. A null hall is allowed, and the
// record is made all the same.
std::string AddInn(CZNTownHall* hall) {
  const int32_t slot = AddInnRecord(CurrentInnMapFolder());
  if (slot < 0) return {};
  if (hall) hall->data = slot;
  return SlotKey(slot) + "/";
}

void RemoveInn(const std::string& path, CZNTownHall* hall) {
  if (g_environment && !path.empty()) {
    // Dropping the closing slash turns "/Inns/3/" into the in-use key "/Inns/3". Zero there frees
    // the number for AddInnRecord.
    g_environment->SetIntValue(path.substr(0, path.size() - 1), 0);
    for (const char* field : kInnFields) g_environment->Erase(path + field);
  }
  // -1 is the mark for no record that GetInnPathOf tests; it is set even when the path was empty.
  if (hall) hall->data = -1;
}

std::string GetInnPathOf(const CZNTownHall* hall) { return hall && hall->data != -1 ? GetInnPath(hall->data) : ""; }

// Only the form of the path is judged: "/Inns/12/" gives 12 whether or not slot 12 is in use.
int32_t InnSlotOfPath(const std::string& path) {
  if (path.size() < 2 || path.back() != '/') return -1;
  return SlotOfKey(path.substr(0, path.size() - 1));
}

std::string CurrentInnMapFolder() {
  const CZNBasicGame* game = GetGame();
  if (!game) return {};
  const std::string& name = game->GetMapName();
  // Either kind of slash separates folders, so "maps/north" gives "north"; a name without one is
  // returned whole.
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string ReadInnMapTitle(const std::string& path) {
  const CZNBasicGame* game = GetGame();
  if (!game || path.empty()) return {};
  const auto it = game->GetMapList().find(ReadInnMapFolder(path));
  return it == game->GetMapList().end() ? std::string() : it->second;
}

std::string ReadInnName(const std::string& path) { return Read(path, "name"); }

void WriteInnName(const std::string& path, const std::string& name) {
  Write(path, "name", name);
  // The first name given also becomes the display name. A later rename leaves a display name that
  // is already set.
  if (Read(path, "display_name").empty()) Write(path, "display_name", name);
}

std::string ReadInnDisplayName(const std::string& path) { return Read(path, "display_name"); }
void WriteInnDisplayName(const std::string& path, const std::string& name) { Write(path, "display_name", name); }
std::string ReadInnMapFolder(const std::string& path) { return Read(path, "map_folder"); }
// Clamped on reading as well as on writing, because the environment may hold any integer under
// this key.
int32_t ReadInnState(const std::string& path) { return ClampState(ReadInt(path, "state")); }
void WriteInnState(const std::string& path, int32_t state) { WriteInt(path, "state", ClampState(state)); }

TPoint ReadInnPosition(const std::string& path) {
  return TPoint{static_cast<int16_t>(ReadInt(path, "x")), static_cast<int16_t>(ReadInt(path, "y"))};
}

void WriteInnPosition(const std::string& path, const TPoint& p) {
  WriteInt(path, "x", static_cast<int16_t>(p.x));
  WriteInt(path, "y", static_cast<int16_t>(p.y));
}

// Confirms a remembered slot number. A slot can be freed and taken by another inn, so the record
// must still carry the same name and map folder; otherwise the answer is -1.
int32_t CheckInnNumber(int32_t slot, const std::string& objectName, const std::string& mapFolder) {
  if (slot == -1) return -1;
  const std::string path = GetInnPath(slot);
  if (path.empty() || ReadInnName(path) != objectName || ReadInnMapFolder(path) != mapFolder) return -1;
  return slot;
}

// --- Script functions ---

namespace {

std::string TakeText(ScriptStack* s) {
  const ScriptStringId id = s->PopStr();
  const char* text = ScriptStringText(id);
  // The text is copied before the release, since the pointer belongs to the string id.
  std::string out = text ? text : "";
  ReleaseScriptString(id);
  return out;
}

// The record path of the inn named `inn` on the map listed as `map`, or
// the empty text after the function's report.
std::string PathByNames(const char* function, const std::string& map, const std::string& inn) {
  const CZNBasicGame* game = GetGame();
  const std::string* folder = nullptr;
  if (game) {
    // Scripts give the map's title while records store its folder, which is the key of the map
    // list. The search therefore goes through the values, and the first matching title wins.
    for (const auto& [key, name] : game->GetMapList()) {
      if (name == map) {
        folder = &key;
        break;
      }
    }
  }
  if (!folder) {
    ReportScriptError((std::string(function) + ": Cannot find a map named " + map).c_str());
    return {};
  }
  std::string path = FindInnPath(*folder, inn);
  if (path.empty())
    ReportScriptError((std::string(function) + " called for nonexisting inn (" + map + ", " + inn + ")").c_str());
  return path;
}

// The record path of an inn object, made when it has none; the empty text
// after the function's report when the reference is no inn.
std::string PathOfObject(const char* function, ScriptRef ref) {
  // Resolved as two types so that the reports can differ: no script object at all, or an object
  // that is not an inn.
  auto* hall = KindOf<CZNTownHall>(ResolveScriptObject(ref));
  auto* object = KindOf<CZNScriptObj>(ResolveScriptObject(ref));
  if (!object) {
    ReportScriptError(
        (std::string("The function '") + function + "' called for an uninitialized or invalid object.").c_str());
    return {};
  }
  if (!hall || !IsOfClass(hall->GetScriptClass(), "Inn")) {
    ReportScriptError((std::string(function) + " called for object that is not an inn!").c_str());
    return {};
  }
  std::string path = GetInnPathOf(hall);
  // Even a mere state query creates a record here for an inn that has none; AddInnRecord starts it
  // as hidden.
  return path.empty() ? AddInn(hall) : path;
}

int32_t GetInnStateByNames(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack last first, so the inn is popped before the map. The two
  // declarations run left to right, which fixes that order.
  const std::string inn = TakeText(s), map = TakeText(s);
  const std::string path = PathByNames("GetInnState", map, inn);
  // An unknown map or inn reads as hidden, whereas the object form below answers closed for a bad
  // reference.
  s->PushInt(path.empty() ? kInnHidden : ReadInnState(path));
  return 0;
}

int32_t SetInnStateByNames(ScriptStack* s, const uint8_t*) {
  const int32_t state = s->PopInt();
  const std::string inn = TakeText(s), map = TakeText(s);
  const std::string path = PathByNames("SetInnState", map, inn);
  WriteInnState(path, state);  // the empty path writes nothing
  return 0;
}

int32_t GetInnStateOfObject(ScriptStack* s, const uint8_t*) {
  const std::string path = PathOfObject("GetInnState", s->PopRef());
  s->PushInt(path.empty() ? kInnClosed : ReadInnState(path));
  return 0;
}

int32_t SetInnStateOfObject(ScriptStack* s, const uint8_t*) {
  // The state was pushed last, so it must be popped before the reference.
  const int32_t state = s->PopInt();
  WriteInnState(PathOfObject("SetInnState", s->PopRef()), state);
  return 0;
}

}  // namespace

// Each name is registered twice, told apart by its parameter list. The lists are in push order,
// the reverse of the pops in the functions, and the two must change together or a function would
// take the wrong values off the stack.
int32_t RegisterInnFunctions(ScriptHost* h) {
  const uint16_t S = kScriptStr, I = kScriptInt, V = kScriptVoid, O = kScriptTypeObj;
  h->RegisterFunction(GetInnStateByNames, "GetInnState", I, {S, S});
  h->RegisterFunction(SetInnStateByNames, "SetInnState", V, {S, S, I});
  h->RegisterFunction(GetInnStateOfObject, "GetInnState", I, {O});
  h->RegisterFunction(SetInnStateOfObject, "SetInnState", V, {O, I});
  return 0;
}
