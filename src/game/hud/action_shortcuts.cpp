/*
 * Loads keyboard shortcuts from an XML file into a hash table and turns key events into action
 * numbers. Load empties the table and starts the XML reader, which calls OnElementStart for each
 * element; ReadShortcut parses and inserts one shortcut. The first error waits in m_error until
 * the reader is done, and then Load empties the table again. At run time GetAction collects the
 * held modifier keys, and Find looks the combination up. An action number of 0 means none
 * throughout.
 */
#include "game/hud/action_shortcuts.h"

#include <cctype>
#include <cstring>

#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"
#include "game/shell/app_main.h"
#include "gfx/system.h"

// Applied to each name in the error list, this makes a string constant whose text is the bare name
// without ERR_.
#define DM_DEFINE_ACTION_ERROR(name) const char ERR_##name[] = #name;
DM_ACTION_SHORTCUT_ERRORS(DM_DEFINE_ACTION_ERROR)
#undef DM_DEFINE_ACTION_ERROR

namespace {

// The loop stops at the end of the shorter text, and the last line then tells "tab" from "tabs".
// Both arguments must be non-null. The casts matter because std::tolower must not be given a
// negative char.
bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// "yes", "on" (any case) or "1".
bool IsOn(const char* v) { return v && (SameNoCase(v, "yes") || SameNoCase(v, "on") || std::strcmp(v, "1") == 0); }

// These are Windows virtual-key codes, matched against the key of an event and not its character.
const struct {
  const char* name;
  uint16_t key;
} kKeyNames[] = {
    {"f1", 0x70},     {"f2", 0x71},    {"f3", 0x72},     {"f4", 0x73},     {"f5", 0x74},
    {"f6", 0x75},     {"f7", 0x76},    {"f8", 0x77},     {"f9", 0x78},     {"f10", 0x79},
    {"space", 0x20},  {"esc", 0x1B},   {"del", 0x2E},    {"insert", 0x2D}, {"back", 0x08},
    {"tab", 0x09},    {"pageup", 0x21}, {"enter", 0x0D}, {"up", 0x26},      {"down", 0x28},
    {"left", 0x25},   {"right", 0x27}, {"end", 0x23},    {"home", 0x24},   {"pagedown", 0x22},
};

// Numbers 9 to 17 are missing here because ParseActionName works them out from "tool1" to "tool9".
const struct {
  const char* name;
  int32_t action;
} kActionNames[] = {
    {"undo", 1},        {"redo", 2},        {"brushminus", 3},   {"brushplus", 4},    {"toolprev", 5},
    {"toolnext", 6},    {"toolup", 7},      {"tooldown", 8},     {"tool10", 18},      {"tooldefault", 19},
    {"delobjects", 20}, {"objprops", 21},   {"togglewnd", 22},   {"nextwnd", 23},     {"prevwnd", 24},
    {"compilescript", 25}, {"yes", 26},     {"no", 27},
};

// The next size of a prime list once the entries outnumber the buckets.
const uint32_t kPrimes[] = {101, 211, 431, 863, 1723, 3449, 6899, 13799, 27611, 55229, 110459, 220919, 441839};

}  // namespace

// Shifting the key by 8 keeps it clear of modifier bits in the low byte. Key 0x70 without
// modifiers gives 28672, and 28672 % 101 is bucket 89. Zero buckets give 0 instead of a division
// by zero.
uint32_t ShortcutKeyHash(const ShortcutKey& key, uint32_t buckets) {
  return buckets ? (key.modifiers ^ (static_cast<uint32_t>(key.key) << 8)) % buckets : 0;
}

int32_t ParseActionName(const char* name) {
  if (!name) return 0;
  for (const auto& a : kActionNames)
    if (SameNoCase(name, a.name)) return a.action;
  // "tool" and exactly one digit 1 to 9.
  if (std::strlen(name) == 5 && SameNoCase(std::string(name, 4).c_str(), "tool") && name[4] >= '1' &&
      name[4] <= '9')
    return 8 + (name[4] - '0');
  return 0;
}

uint16_t ParseKeyName(const char* name) {
  if (!name) return 0;
  for (const auto& k : kKeyNames)
    if (SameNoCase(name, k.name)) return k.key;
  return 0;
}

CZNActionShortcuts& GetActionShortcuts() {
  static CZNActionShortcuts table;
  return table;
}

// Insert takes a bucket index without testing for an empty table, so the buckets must be there
// from the start.
CZNActionShortcuts::CZNActionShortcuts() { m_buckets.resize(kPrimes[0]); }

CZNActionShortcuts::~CZNActionShortcuts() = default;

void CZNActionShortcuts::Clear() {
  m_loaded = 0;
  m_count = 0;
  m_buckets.assign(kPrimes[0], {});
}

const char* CZNActionShortcuts::Load(const char* path) {
  Clear();
  m_error = nullptr;
  const char* err = nullptr;
  {
    CXmlReader reader(this, CMemAllocator::Get());
    err = reader.LoadFile(path, 2048);
  }
  // An error of the reader itself comes first; otherwise the first one noted by OnElementStart
  // counts.
  if (!err) err = m_error;
  m_error = nullptr;
  if (!err) {
    m_loaded = 1;
    return nullptr;
  }
  // Shortcuts read before the error are thrown away, so a failed load leaves an empty table and
  // not half of one.
  Clear();
  DebugTrace("\nError loading action shortcuts - %s\n", err);
  GetLog()->WriteLines("Error loading action shortcuts - %s", err);
  return err;
}

int32_t CZNActionShortcuts::OnElementStart(CXmlReader* reader, XmlElement* element) {
  // The first error ends the reading: later elements are not looked at.
  if (m_error) return 0;
  m_error = ReadShortcut(reader, element);
  // The reader gets 0 even after an error, because the error travels through m_error and not
  // through the return value.
  return 0;
}

const char* CZNActionShortcuts::ReadShortcut(CXmlReader*, XmlElement* element) {
  // Elements of other names, such as the file's root, are passed over without an error.
  if (!element || !element->name || !SameNoCase(element->name, "shortcut")) return nullptr;
  ShortcutKey key;
  const char* keyText = nullptr;
  const char* actionName = nullptr;
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const char* n = element->attributes[i].name;
    const char* v = element->attributes[i].value;
    if (SameNoCase(n, "ctrl")) {
      if (IsOn(v)) key.modifiers |= kShortcutCtrl;
    } else if (SameNoCase(n, "alt")) {
      if (IsOn(v)) key.modifiers |= kShortcutAlt;
    } else if (SameNoCase(n, "shift")) {
      if (IsOn(v)) key.modifiers |= kShortcutShift;
    } else if (SameNoCase(n, "key")) {
      keyText = v;
    } else if (SameNoCase(n, "action")) {
      actionName = v;
    }
  }
  // A missing action attribute leaves a null name, which parses to 0 and is reported like an
  // unknown one. The action is checked before the key, so its error wins when both are wrong.
  const int32_t action = ParseActionName(actionName);
  if (!action) return ERR_ACT_UNKNOWN_ACTION;
  const size_t length = keyText ? std::strlen(keyText) : 0;
  // Two or more digits are a key code, so "112" means the same key as "f1". A single digit such as
  // "5" is a character instead.
  bool digits = length >= 2;
  for (size_t i = 0; digits && i < length; ++i) digits = keyText[i] >= '0' && keyText[i] <= '9';
  if (digits) {
    // A long run of digits keeps its low 16 bits, as the number would.
    uint32_t number = 0;
    for (size_t i = 0; i < length; ++i) number = number * 10 + static_cast<uint32_t>(keyText[i] - '0');
    key.key = static_cast<uint16_t>(number & 0xFFFF);
  } else if (length == 1) {
    key.modifiers |= kShortcutCharacter;
    // The character is kept as written, so "a" and "A" are different shortcuts.
    key.key = static_cast<unsigned char>(keyText[0]);
  } else {
    // A missing or empty key attribute ends up here too and is refused as an unknown key.
    key.key = ParseKeyName(keyText);
    if (!key.key) return ERR_ACT_UNKNOWN_KEY;
  }
  // The character flag is part of the modifiers, so a character and a key code with the same
  // number do not clash.
  if (Lookup(key)) return ERR_ACT_ALREADY_USED_SHORTCUT;
  Insert(key, action);
  return nullptr;
}

// The result points into a bucket and holds only until the next Insert or Clear.
const CZNActionShortcuts::Entry* CZNActionShortcuts::Lookup(const ShortcutKey& key) const {
  if (m_buckets.empty()) return nullptr;
  for (const Entry& e : m_buckets[ShortcutKeyHash(key, GetBucketCount())])
    if (e.key == key) return &e;
  return nullptr;
}

void CZNActionShortcuts::Insert(const ShortcutKey& key, int32_t action) {
  m_buckets[ShortcutKeyHash(key, GetBucketCount())].push_back(Entry{key, action});
  ++m_count;
  // The 102nd entry in 101 buckets triggers growth to 211.
  if (m_count > GetBucketCount()) Grow();
}

void CZNActionShortcuts::Grow() {
  // Used once the prime list is exhausted, beyond 441839 buckets.
  uint32_t next = GetBucketCount() * 2 + 1;
  for (uint32_t p : kPrimes)
    if (p > GetBucketCount()) {
      next = p;
      break;
    }
  std::vector<std::vector<Entry>> old;
  // The swap leaves m_buckets empty, so the resize makes fresh buckets. Entries must be hashed
  // again because the bucket number depends on the bucket count.
  old.swap(m_buckets);
  m_buckets.resize(next);
  for (const auto& bucket : old)
    for (const Entry& e : bucket) m_buckets[ShortcutKeyHash(e.key, next)].push_back(e);
}

int32_t CZNActionShortcuts::Find(uint32_t modifiers, uint32_t key, uint32_t character) const {
  // A shortcut on the typed character wins over one on the key code. Modifiers must match exactly
  // in both lookups: with shift held, a shortcut without shift is not found.
  if (const Entry* e = Lookup(ShortcutKey{modifiers | kShortcutCharacter, static_cast<uint16_t>(character)}))
    return e->action;
  if (const Entry* e = Lookup(ShortcutKey{modifiers, static_cast<uint16_t>(key)})) return e->action;
  return 0;
}

int32_t CZNActionShortcuts::GetAction(uint32_t event, uint32_t key, uint32_t character) const {
  // Events other than 0x202 yield no action, whatever keys are held.
  if (event != 0x202) return 0;
  CSystem* system = GetAppSystem();
  uint32_t modifiers = 0;
  // The modifiers are read from the keyboard state at the time of the call. Without a system
  // object the key is looked up as if none were held.
  if (system) {
    if (system->IsKeyDown(17)) modifiers |= kShortcutCtrl;
    if (system->IsKeyDown(18)) modifiers |= kShortcutAlt;
    if (system->IsKeyDown(16)) modifiers |= kShortcutShift;
  }
  return Find(modifiers, key, character);
}
