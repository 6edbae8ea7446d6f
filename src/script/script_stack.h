// What a native handler sees of an interpreter: its stack.
//
// Values lie packed on the stack, little-endian, the last pushed on top, in
// the layouts of the built-in types (int 4, float 8, bool 1, point 8, rect 16,
// pstr 256, str 8, a reference 6). A value that owns something (str) ends in
// a 4-byte link of the constructed-value chain: a 16-bit distance back to the
// previous link (0 for none) and its 16-bit type id; `co` is the newest link.
//
// A handler pops its arguments (the last on top) and pushes its result. The
// interpreter checks, before it calls a handler, that the stack holds the
// bytes the handler's registration says it pops and has room for what it
// pushes, so the helpers below do not check again. Stack ids of strings and
// chain distances read from the stack are validated, because a damaged stack
// may hold anything.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/byte_order.h"
#include "script/script_string.h"

class CHandleObject;

class ScriptInterpreter;

constexpr uint16_t kScriptNullHandle = 0xFFFF;
constexpr uint32_t kScriptRefSize = 6;
constexpr uint32_t kScriptLinkSize = 4;

// Little-endian stack words at any address: one load or store each on a
// little-endian host. (Assembled from bytes, a native's pops of several
// values stay byte by byte: each pop's store of SP may alias the bytes of
// the next.)
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define DM_SCRIPT_STACK_WORD(bits)                                    \
  inline uint##bits##_t LoadStack##bits(const uint8_t* p) {           \
    uint##bits##_t v;                                                 \
    std::memcpy(&v, p, sizeof v);                                     \
    return v;                                                         \
  }                                                                   \
  inline void StoreStack##bits(uint8_t* p, uint##bits##_t v) { std::memcpy(p, &v, sizeof v); }
#else
#define DM_SCRIPT_STACK_WORD(bits)                                                          \
  inline uint##bits##_t LoadStack##bits(const uint8_t* p) { return GetLE##bits(p); }        \
  inline void StoreStack##bits(uint8_t* p, uint##bits##_t v) { PutLE##bits(p, v); }
#endif
DM_SCRIPT_STACK_WORD(16)
DM_SCRIPT_STACK_WORD(32)
DM_SCRIPT_STACK_WORD(64)
#undef DM_SCRIPT_STACK_WORD

inline double LoadDouble(const uint8_t* p) {
  uint64_t bits = LoadStack64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline void StoreDouble(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  StoreStack64(p, bits);
}

// A script reference: an object handle and an offset. For an interpreter
// stack the offset is a byte offset from the stack bottom; for any other
// object it is a field number that the object's class registered
// (RegisterScriptFieldResolver).
struct ScriptRef {
  uint16_t handle = kScriptNullHandle;
  int32_t offset = 0;
};

inline ScriptRef LoadRef(const uint8_t* p) {
  return ScriptRef{LoadStack16(p), static_cast<int32_t>(LoadStack32(p + 2))};
}
inline void StoreRef(uint8_t* p, ScriptRef r) {
  StoreStack16(p, r.handle);
  StoreStack32(p + 2, static_cast<uint32_t>(r.offset));
}

struct ScriptPoint {
  int32_t x = 0;
  int32_t y = 0;
};
// A point at any address: its x, then its y, each a little-endian word
// (one store each on a little-endian host, where the bytes assembled one
// by one would not merge into them).
inline ScriptPoint LoadScriptPoint(const uint8_t* p) {
  return ScriptPoint{static_cast<int32_t>(LoadStack32(p)), static_cast<int32_t>(LoadStack32(p + 4))};
}
inline void StoreScriptPoint(uint8_t* p, ScriptPoint v) {
  StoreStack32(p, static_cast<uint32_t>(v.x));
  StoreStack32(p + 4, static_cast<uint32_t>(v.y));
}
struct ScriptRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The address `size` bytes long that a reference designates, or null when
// its handle holds nothing, holds an object of a kind that has no such field,
// or the range leaves the target.
uint8_t* ResolveScriptRef(ScriptRef ref, uint32_t size);

struct ScriptStack {
  uint8_t* sp = nullptr;    // first free byte
  uint8_t* base = nullptr;  // bottom
  uint8_t* end = nullptr;   // one past the last usable byte
  uint8_t* co = nullptr;    // newest link of the constructed-value chain
  uint16_t handle = kScriptNullHandle;  // the stack's own object handle
  ScriptInterpreter* owner = nullptr;

  void Drop(uint32_t n) { sp -= n; }
  uint8_t* Reserve(uint32_t n) {
    uint8_t* p = sp;
    sp += n;
    return p;
  }

  int32_t PopInt() {
    sp -= 4;
    return static_cast<int32_t>(LoadStack32(sp));
  }
  void PushInt(int32_t v) {
    StoreStack32(sp, static_cast<uint32_t>(v));
    sp += 4;
  }
  double PopFloat() {
    sp -= 8;
    return LoadDouble(sp);
  }
  void PushFloat(double v) {
    StoreDouble(sp, v);
    sp += 8;
  }
  bool PopBool() { return *--sp != 0; }
  void PushBool(bool v) { *sp++ = v ? 1 : 0; }
  ScriptPoint PopPoint() {
    sp -= 8;
    return LoadScriptPoint(sp);
  }
  void PushPoint(ScriptPoint p) {
    StoreScriptPoint(sp, p);
    sp += 8;
  }
  ScriptRect PopRect() {
    sp -= 16;
    return ScriptRect{static_cast<int32_t>(LoadStack32(sp)), static_cast<int32_t>(LoadStack32(sp + 4)),
                      static_cast<int32_t>(LoadStack32(sp + 8)), static_cast<int32_t>(LoadStack32(sp + 12))};
  }
  void PushRect(const ScriptRect& r) {
    StoreStack32(sp, static_cast<uint32_t>(r.left));
    StoreStack32(sp + 4, static_cast<uint32_t>(r.top));
    StoreStack32(sp + 8, static_cast<uint32_t>(r.right));
    StoreStack32(sp + 12, static_cast<uint32_t>(r.bottom));
    sp += 16;
  }
  ScriptRef PopRef() {
    sp -= kScriptRefSize;
    return LoadRef(sp);
  }
  void PushRef(ScriptRef r) {
    StoreRef(sp, r);
    sp += kScriptRefSize;
  }

  // Pops a str: unlinks it from the chain, then answers its string, whose
  // reference passes to the caller.
  ScriptStringId PopStr() {
    sp -= 8;
    Unlink(sp + 4);
    return LoadStack32(sp);
  }
  // Pushes a str holding `id` (its reference passes to the stack) and links it.
  void PushStr(ScriptStringId id) {
    StoreStack32(sp, id);
    sp += 8;
    Link(sp - kScriptLinkSize, 11);
  }

  // Writes a new link at `link` (the last 4 bytes of a value just pushed)
  // and makes it the chain head.
  void Link(uint8_t* link, uint16_t typeId) {
    uint16_t distance = (co && co < link) ? static_cast<uint16_t>(link - co) : 0;
    StoreStack16(link, distance);
    StoreStack16(link + 2, typeId);
    co = link;
  }
  // Moves the chain head back past the link at `link` (a value being popped).
  void Unlink(const uint8_t* link) {
    uint16_t distance = LoadStack16(link);
    co = (distance && link - base >= distance) ? const_cast<uint8_t*>(link) - distance : nullptr;
  }

  // Resolves a reference for `size` bytes; references into this stack take a
  // short way.
  uint8_t* Resolve(ScriptRef ref, uint32_t size) {
    if (ref.handle == handle && handle != kScriptNullHandle) {
      if (ref.offset < 0 || static_cast<int64_t>(ref.offset) + size > end - base) return nullptr;
      return base + ref.offset;
    }
    return ResolveScriptRef(ref, size);
  }
};

// Pops a string argument, copies its text (empty for an empty string) and
// releases the stack's reference: what a native taking a "str" needs.
std::string PopScriptText(ScriptStack* s);
// Pushes a new string holding `text` (all its bytes): what a native
// answering a "str" needs.
void PushScriptText(ScriptStack* s, const std::string& text);
// Pushes a reference to `o` (the null reference for null): what a native
// answering an object needs.
void PushScriptObject(ScriptStack* s, const CHandleObject* o);
