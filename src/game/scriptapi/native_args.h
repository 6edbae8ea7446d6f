// Argument helpers for script functions written in C++ (natives).
//
// A native pops its arguments from the script stack, the last parameter
// first, and must pop every one of them whatever their values. These helpers
// pop one argument each and turn it into what the native works with; none of
// them fails: an argument that does not fit becomes a neutral value (an empty
// text, a null object, player index -1) that the native answers with its
// neutral result.
//
// Player numbers: scripts number the players 1 to 16, the game indexes them 0
// to 15. A number from a script is any 32-bit value, so it is checked before
// it is turned into an index (subtracting one from the lowest int overflows).
#pragma once

#include <cstdint>

#include "foundation/object.h"
#include "script/script_stack.h"
#include "script/script_string.h"

class CHandleObject;
class CZNBuilding;
class CZNScriptObj;
class CZNSettlement;

// A popped string argument; the string is released when the holder goes.
class PoppedText {
 public:
  explicit PoppedText(ScriptStack* s) : id_(s->PopStr()) {}
  ~PoppedText() { ReleaseScriptString(id_); }
  PoppedText(const PoppedText&) = delete;
  PoppedText& operator=(const PoppedText&) = delete;

  // The text; "" for the null string. Valid while the holder lives.
  const char* Text() const;
  ScriptStringId Id() const { return id_; }

 private:
  ScriptStringId id_;
};

// A popped int output (a reference to an int variable). Writes to a reference
// that designates nothing go nowhere; reading one gives 0.
class IntOut {
 public:
  explicit IntOut(ScriptStack* s) : cell_(s->Resolve(s->PopRef(), 4)) {}
  int32_t Get() const;
  void Set(int32_t v) const;

 private:
  uint8_t* cell_;
};

// The object a popped object reference designates, or null.
CHandleObject* PopObject(ScriptStack* s);
CObject* PopAnyObject(ScriptStack* s);

// The popped object as a T (through the class identity), or null when it
// designates nothing or something else.
template <class T>
T* PopObjectOf(ScriptStack* s) {
  return KindOf<T>(PopAnyObject(s));
}

CZNScriptObj* PopScriptObj(ScriptStack* s);
CZNSettlement* PopSettlement(ScriptStack* s);
CZNBuilding* PopBuilding(ScriptStack* s);

// Whether a script's player number names a player (1 to 16).
inline bool IsScriptPlayerNumber(int32_t number) { return number >= 1 && number <= 16; }

// The player index (0 to 15) of a script's player number, or -1 for any
// number outside 1 to 16.
inline int32_t PlayerIndexOf(int32_t number) { return IsScriptPlayerNumber(number) ? number - 1 : -1; }

// Pops a player number and gives its index as PlayerIndexOf does.
inline int32_t PopPlayerIndex(ScriptStack* s) { return PlayerIndexOf(s->PopInt()); }
