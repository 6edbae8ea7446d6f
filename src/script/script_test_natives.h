// Natives that tests, fuzz entry points and benchmarks register after the
// built-ins (RegisterTestNatives), so their ids (kTwice ...) are the same in
// every one of them and saved seeds stay valid.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "script/builtin_types.h"
#include "script/bytecode.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"

namespace script_test {

inline int g_twiceCalls = 0;

// Twice (int; int)
inline int32_t Twice(ScriptStack* s, const uint8_t*) {
  ++g_twiceCalls;
  s->PushInt(static_cast<int32_t>(static_cast<uint32_t>(s->PopInt()) * 2u));
  return 0;
}
// Nop (): does nothing.
inline int32_t Nop(ScriptStack*, const uint8_t*) { return 0; }
// CountDown (latent, state 4: int n; int): not done n times (asking for a
// 5 ms wait each time), then done with the result n * 10.
inline int32_t CountDown(ScriptStack* s, const uint8_t*) {
  uint8_t* state = s->sp - 5;
  if (s->sp[-1]) PutLE32(state, GetLE32(state - 4));
  uint32_t left = GetLE32(state);
  if (left) {
    PutLE32(state, left - 1);
    SetScriptWait(5);
    return 1;
  }
  s->Drop(5);
  s->PushInt(static_cast<int32_t>(static_cast<uint32_t>(s->PopInt()) * 10u));
  return 0;
}
// Forever (latent, state 0): never done.
inline int32_t Forever(ScriptStack*, const uint8_t*) { return 1; }
// Park (latent, state 0): done at once, parking the script.
inline int32_t Park(ScriptStack* s, const uint8_t*) {
  s->Drop(1);
  return 3;
}
// Stop (): stops the script.
inline int32_t Stop(ScriptStack*, const uint8_t*) { return 2; }
// FirstFlag (latent, state 0: ; int): records the first-call flag of every
// call in g_flags; done on the third call.
inline std::vector<int> g_flags;
inline int32_t FirstFlag(ScriptStack* s, const uint8_t*) {
  g_flags.push_back(s->sp[-1]);
  if (g_flags.size() % 3 != 0) return 1;
  s->Drop(1);
  s->PushInt(static_cast<int32_t>(g_flags.size()));
  return 0;
}

// JumpTo (int offset): moves the running interpreter to the offset and
// answers "not advanced"; an offset that is no instruction start leaves the
// instruction pointer on the call.
inline int32_t JumpTo(ScriptStack* s, const uint8_t*) {
  RunningInterpreter->SetIPOffset(s->PopInt());
  return 1;
}

// Inner (): calls the test's hook, if any (a native that runs another
// script, or looks at the running interpreter).
inline std::function<void()> g_inner;
inline int32_t Inner(ScriptStack*, const uint8_t*) {
  if (g_inner) g_inner();
  return 0;
}

// CallHook (int; int): the test's hook over the argument, 0 without one (a
// native that runs another compiled script and answers its result).
inline std::function<int32_t(int32_t)> g_callHook;
inline int32_t CallHook(ScriptStack* s, const uint8_t*) {
  const int32_t v = s->PopInt();
  s->PushInt(g_callHook ? g_callHook(v) : 0);
  return 0;
}

inline int32_t RegisterTestNatives(ScriptHost* h) {
  // An object type as the object layer registers them: 6-byte references.
  h->RegisterType("Obj", 20, 6, ScriptRefDefault, ScriptRefCopy, ScriptRefDestroy, nullptr, nullptr);
  h->RegisterFunction(Twice, "Twice", kScriptInt, {kScriptInt});
  h->RegisterFunction(Nop, "Nop", kScriptVoid, {});
  h->RegisterLatentFunction(CountDown, "CountDown", 4, kScriptInt, {kScriptInt});
  h->RegisterLatentFunction(Forever, "Forever", 0, kScriptVoid, {});
  h->RegisterLatentFunction(Park, "Park", 0, kScriptVoid, {});
  h->RegisterFunction(Stop, "Stop", kScriptVoid, {});
  h->RegisterLatentFunction(FirstFlag, "FirstFlag", 0, kScriptInt, {});
  h->RegisterFunction(JumpTo, "JumpTo", kScriptVoid, {kScriptInt});  // last: earlier ids stay
  h->RegisterFunction(Inner, "Inner", kScriptVoid, {});
  h->RegisterFunction(CallHook, "CallHook", kScriptInt, {kScriptInt});
  return 0;
}

// Ids of the test natives (registered right after the built-ins).
enum : uint16_t {
  kTwice = kBuiltinEnd,
  kNop,
  kCountDown,
  kForever,
  kPark,
  kStop,
  kFirstFlag,
  kJumpTo,
  kInner,
  kCallHook,
};

// A block of one int OUT parameter and no work (its code only ends): an
// interpreter attached to it holds a value that other runs store into
// through a reference to its argument area, as the computer player's
// result cells are written.
inline std::vector<uint8_t> OutIntHolderCode() {
  std::vector<uint8_t> block(kScriptHeaderSize + 1, OP_END);
  ScriptCodeHeader h;
  h.paramCount = 1;
  h.params[0] = kScriptInt | kScriptOutFlag;
  h.argSize = h.stackSize = 4;
  h.codeSize = 1;
  WriteScriptHeader(block.data(), h);
  return block;
}

}  // namespace script_test
