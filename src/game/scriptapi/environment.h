// CZNEnvironment: the game's one key/value store of texts.
//
// Scripts, the computer opponent, conversations, sequences, inns and the
// editor keep small facts here that must outlive a script thread and travel
// with the game. Keys and values are byte strings; the map is ordered
// byte-wise on unsigned bytes (a prefix sorts first), which is the order of
// listings and of the saved entries. Integers are kept as decimal text.
//
// Key resolution (every keyed read and write except Erase): while a script
// runs (RunningInterpreter) and has a context text, a key that does not
// start with "/" is prefixed with that context, as it is, without a
// separator. Outside scripts keys are used as written.
//
// Saved form (binary stream): u32 count, then per entry the key and the
// value as stream strings (u32 length and the bytes). "CurrentGame/env.42"
// is exactly one such environment, with nothing before or after it.
//
// There is one environment while a game exists (g_environment). Main thread
// only. Nothing here fails except Persist, which passes on the stream's
// CZNPersistException ("INVALIDFORMAT" for a count beyond the bytes left).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "persist/persistent.h"

class CZNEnvironment : public virtual CZNPersistent {
  DM_DECLARE_CLASS(CZNEnvironment, CZNPersistent)

 public:
  CZNEnvironment() = default;
  ~CZNEnvironment() override = default;

  void SetValue(const std::string& key, const std::string& value);
  void WriteString(const char* key, const char* value) { SetValue(key ? key : "", value ? value : ""); }
  // Stores the decimal text of the value.
  void SetIntValue(const std::string& key, int32_t value);
  void WriteInt(const char* key, int32_t value) { SetIntValue(key ? key : "", value); }
  // The value of the resolved key, or the empty text. Never creates an entry.
  std::string GetValue(const std::string& key) const;
  std::string ReadString(const char* key) const { return GetValue(key ? key : ""); }
  // The value parsed as StrToLong does (leading blanks, a sign, digits; 32
  // bits, clamped); 0 when missing or not numeric.
  int32_t GetIntValue(const std::string& key) const;
  int32_t ReadInt(const char* key) const { return GetIntValue(key ? key : ""); }
  // Removes the entry of exactly this key (no resolution).
  void Erase(const std::string& key);
  void Clear() { m_entries.clear(); }

  enum ListMode : int32_t { kListPrefix = 0, kListSearch = 1 };
  // Per matching entry, in key order: key, " = \"", value, "\"", CR LF.
  // Prefix mode takes keys starting with the match text; search mode takes
  // entries whose key or value contains it. The match text is not resolved.
  std::string FormatListing(const std::string& match, int32_t mode) const;

  void Persist(CZNPersistStream* stream) override;

  // The key a keyed operation uses now (see the resolution rule above).
  static std::string ResolveKey(const std::string& key);
  const std::map<std::string, std::string>& Entries() const { return m_entries; }
  uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }

 private:
  std::map<std::string, std::string> m_entries;
};

// The running game's environment, or null.
extern CZNEnvironment* g_environment;

// Creates the game's environment (empty) and publishes it; registers
// DumpEnvironment as a crash-report step the first time. DestroyEnvironment
// deletes it and clears the pointer.
CZNEnvironment* CreateEnvironment();
void DestroyEnvironment();

// Crash-report step: the heading and the listing of every entry.
void DumpEnvironment();

// Loads a binary environment file into `env` (cleared first). Null, or the
// stream's error name ("NOTFOUND"/"FILENOTFOUND" for a missing file).
const char* LoadEnvironmentFile(CZNEnvironment* env, const char* path);
// Writes `env` to a binary file (no magic, no header) through a temporary
// file renamed over the target. Null or an error name.
const char* SaveEnvironmentFile(const CZNEnvironment& env, const char* path);
