// CZNActionShortcuts: the editor's key table. It maps a key with a
// Ctrl/Alt/Shift combination to an action number (undo, redo, brush size,
// tool selection, window switching, compile), read from "data/znAction.xml"
// when a game object is made and cleared when the editor's game ends. The
// editor's panels and tools ask it on every key release; the game screen's
// own keys (UserInput::HandleInputEvent) never use it.
//
// The file: a root "table" holding "shortcut" elements, every other element
// ignored. Attributes (names in any case and order): "ctrl", "alt",
// "shift" ("yes", "on" in any case or "1" set the modifier), "key" (two or
// more digits: a virtual-key number; one character: that character; else a
// key name such as "F1", "pageup"), "action" (an action name such as
// "undo", "tool7"). One bad element fails the whole file: the table ends up
// empty and the trace names the error.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/xml_handler.h"

// Error names of the reader.
#define DM_ACTION_SHORTCUT_ERRORS(X) \
  X(ACT_UNKNOWN_KEY) X(ACT_ALREADY_USED_SHORTCUT) X(ACT_UNKNOWN_ACTION)
#define DM_DECLARE_ACTION_ERROR(name) extern const char ERR_##name[];
DM_ACTION_SHORTCUT_ERRORS(DM_DECLARE_ACTION_ERROR)
#undef DM_DECLARE_ACTION_ERROR

// Modifier bits of a shortcut; bit 31 marks a key given as a character.
constexpr uint32_t kShortcutCtrl = 1;
constexpr uint32_t kShortcutAlt = 2;
constexpr uint32_t kShortcutShift = 4;
constexpr uint32_t kShortcutCharacter = 0x80000000u;

struct ShortcutKey {
  uint32_t modifiers = 0;
  uint16_t key = 0;  // a virtual-key code, or the character in character form
  bool operator==(const ShortcutKey& o) const { return modifiers == o.modifiers && key == o.key; }
};

// (modifiers XOR (key << 8)) modulo the bucket count, unsigned 32-bit.
uint32_t ShortcutKeyHash(const ShortcutKey& key, uint32_t buckets);
// Action number of a name (case-insensitive), 0 for an unknown one.
int32_t ParseActionName(const char* name);
// Virtual key of a key name (case-insensitive), 0 for an unknown one.
uint16_t ParseKeyName(const char* name);

class CZNActionShortcuts : public CXmlHandler {
 public:
  CZNActionShortcuts();
  ~CZNActionShortcuts();
  CZNActionShortcuts(const CZNActionShortcuts&) = delete;
  CZNActionShortcuts& operator=(const CZNActionShortcuts&) = delete;

  // Reads the file (2048-byte chunks). Null on success; otherwise the
  // reader's error name (a missing or malformed file, or one of the names
  // above), the table empty and the trace line written.
  const char* Load(const char* path);
  // Removes every entry and clears the loaded flag.
  void Clear();
  // One element: null, or an error name (which fails the load).
  const char* ReadShortcut(CXmlReader* reader, XmlElement* element);
  // The action of a key release (event 0x202) with the platform's current
  // Ctrl, Alt and Shift state: the character form first, then the key
  // form; 0 when neither is bound and for every other event.
  int32_t GetAction(uint32_t event, uint32_t key, uint32_t character) const;
  // The same with the modifier word given (tools and tests).
  int32_t Find(uint32_t modifiers, uint32_t key, uint32_t character) const;

  bool IsLoaded() const { return m_loaded != 0; }
  uint32_t GetCount() const { return m_count; }
  uint32_t GetBucketCount() const { return static_cast<uint32_t>(m_buckets.size()); }

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

 private:
  struct Entry {
    ShortcutKey key;
    int32_t action;
  };
  const Entry* Lookup(const ShortcutKey& key) const;
  void Insert(const ShortcutKey& key, int32_t action);
  void Grow();

  int32_t m_loaded = 0;
  uint32_t m_count = 0;
  std::vector<std::vector<Entry>> m_buckets;
  const char* m_error = nullptr;  // the first element error of a load
};

// The program's one table.
CZNActionShortcuts& GetActionShortcuts();
