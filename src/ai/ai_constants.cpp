// The AI's script constants: the fixed ones, the AI states and the AI
// variables named by the ini files, and the functions that read and write a
// computer player's variables.
#include "ai/ai_constants.h"

#include <cstring>

#include "ai/ai.h"
#include "ai/ai_profiles.h"
#include "ai/ai_runners.h"
#include "game/scriptapi/native_args.h"
#include "script/script_host.h"
#include "script/script_stack.h"

namespace {

struct FixedConstant {
  const char* name;
  int32_t value;
};
// The group values are separate bits that can be combined: AI_FRIENDLY 3 is AI_OWN 1 | AI_ALLY 2,
// and AI_ALL 0xFFFF has all sixteen low bits set.
constexpr FixedConstant kFixed[] = {
    {"AI_NONE", 0},    {"AI_ALL", 0xFFFF},     {"AI_COMING", 1},   {"AI_LEAVING", 2},
    {"AI_STAYING", 4}, {"AI_OWN", 1},          {"AI_ALLY", 2},     {"AI_ENEMY", 4},
    {"AI_FRIENDLY", 3}, {"SF_NOAI", 1},        {"SF_ADVCHOOSER", 2}, {"SF_PEACEFUL", 4},
    {"GS_NONE", 0},    {"ES_NONE", 0},         {"SF_WANTDRUIDS", 16},
};

// Positions in the host's constant table. States and variables are each registered as one unbroken
// run, so state v is entry g_stateBase + v and variable i is entry g_varBase + i.
uint16_t g_stateBase = 0;
uint16_t g_varBase = 0;
uint32_t g_stateCount = 0;  // "SS_IDLE" included; 0 while none are registered
int32_t g_varCount = 0;

// The host's table can be emptied while the bases and counts here still stand, so the index is
// checked against the table itself as well as by the callers.
const char* ConstantName(uint32_t index) {
  const ScriptHost* host = GetScriptHost();
  if (!host || index >= host->Constants().size()) return "?!?";
  return host->Constants()[index].name;
}

// The variable of an AI named by a script player number, or null.
int32_t* AIVariable(int32_t idPlayer, int32_t var) {
  if (!IsScriptPlayerNumber(idPlayer)) return nullptr;
  // Script player numbers are one above the player index: number 1 is index 0. The pointer
  // returned below leads into the AI's Vars, so use it at once and don't keep it across anything
  // that resizes Vars or deletes the AI.
  CZNAI* ai = GetPlayerAI(idPlayer - 1);
  if (!ai || var < 0 || static_cast<size_t>(var) >= ai->Vars.size()) return nullptr;
  return &ai->Vars[static_cast<size_t>(var)];
}

// Only the low five bits of the number count, which keeps the shift within 0..31: bit 33 acts as
// bit 1 and bit -1 as bit 31.
uint32_t BitOf(int32_t bit) { return 1u << (static_cast<uint32_t>(bit) & 31u); }

// "int, int idPlayer, int var"
int32_t AIVarGet(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack last first, so the pops run in the reverse order of the
  // signature; the other handlers do the same.
  const int32_t var = s->PopInt();
  const int32_t id = s->PopInt();
  const int32_t* v = AIVariable(id, var);
  // An unknown player, AI or variable reads as 0, which a script can't tell from a stored 0.
  s->PushInt(v ? *v : 0);
  return 0;
}

// "bool, int idPlayer, int var, int bit"
int32_t AIVarBit(ScriptStack* s, const uint8_t*) {
  const int32_t bit = s->PopInt();
  const int32_t var = s->PopInt();
  const int32_t id = s->PopInt();
  const int32_t* v = AIVariable(id, var);
  s->PushBool(v && (static_cast<uint32_t>(*v) & BitOf(bit)) != 0);
  return 0;
}

// "void, int idPlayer, int var, int value"
int32_t SetAIVarValue(ScriptStack* s, const uint8_t*) {
  const int32_t value = s->PopInt();
  const int32_t var = s->PopInt();
  const int32_t id = s->PopInt();
  // A write to an unknown player, AI or variable is dropped silently, but its arguments have been
  // popped by then.
  if (int32_t* v = AIVariable(id, var)) *v = value;
  return 0;
}

// "void, int idPlayer, int var, int bit, bool value"
int32_t SetAIVarBit(ScriptStack* s, const uint8_t*) {
  const bool on = s->PopBool();
  const int32_t bit = s->PopInt();
  const int32_t var = s->PopInt();
  const int32_t id = s->PopInt();
  if (int32_t* v = AIVariable(id, var)) {
    // The bit work is done unsigned so that bit 31 is an ordinary bit. With the value 5, setting
    // bit 1 gives 7 and clearing bit 0 gives 4.
    const uint32_t u = static_cast<uint32_t>(*v);
    *v = static_cast<int32_t>(on ? (u | BitOf(bit)) : (u & ~BitOf(bit)));
  }
  return 0;
}

// The generic runners' signatures, in registration order.
constexpr const char* kAIRunSignatures[6] = {
    "void, int idPlayer, str script",
    "void, int idPlayer, str script, int i1",
    "void, int idPlayer, str script, int i1, int i2",
    "void, int idPlayer, str script, int i1, int i, int i3",
    "void, int idPlayer, str script, int i1, int i2, int i3, int i4",
    "void, int idPlayer, str script, int i1, int i2, int i3, int i4, int i5",
};
// Entry i takes i integers after the script name and is paired by index with kAIIRunHandlers[i],
// so the two tables must keep the same order.
constexpr const char* kAIIRunSignatures[6] = {
    "int, int idPlayer, str script",
    "int, int idPlayer, str script, int i1",
    "int, int idPlayer, str script, int i1, int i2",
    "int, int idPlayer, str script, int i1, int i, int i3",
    "int, int idPlayer, str script, int i1, int i2, int i3, int i4",
    "int, int idPlayer, str script, int i1, int i2, int i3, int i4, int i5",
};

}  // namespace

int32_t RegisterAIScriptConstants(ScriptHost* host) {
  for (const FixedConstant& c : kFixed) host->RegisterConstant(c.name, c.value);
  ScanAIProfiles();
  // Taken before "SS_IDLE" goes in, so that the entry's distance from the base equals the state's
  // value. Nothing else may be registered between here and the end of the state loop.
  g_stateBase = static_cast<uint16_t>(host->Constants().size());
  host->RegisterConstant("SS_IDLE", 0);
  int32_t value = 1;
  // Byte order puts capitals before small letters: the names Zeal, attack and grow get 1, 2 and 3.
  // A new ini name can therefore shift the values of the names sorting after it.
  for (const std::string& name : AIStateNameSet()) host->RegisterConstant(name.c_str(), value++);
  // Measured from the growth of the table, so "SS_IDLE" is counted: three names give 4.
  g_stateCount = static_cast<uint32_t>(host->Constants().size() - g_stateBase);
  g_varBase = static_cast<uint16_t>(host->Constants().size());
  // Variables restart at 0 with no idle entry before them, because the value is used directly as
  // an index into Vars.
  value = 0;
  for (const std::string& name : AIVarNameSet()) host->RegisterConstant(name.c_str(), value++);
  g_varCount = static_cast<int32_t>(host->Constants().size() - g_varBase);
  host->ReserveFunctionIds(static_cast<uint16_t>(host->NextId() + 112));
  // The two AIVar entries differ only in their parameters: two read the whole value, three test
  // one bit. Each handler's pops and push must match its signature text.
  host->RegisterFunctionBySignature(AIVarGet, "AIVar", "int, int idPlayer, int var");
  host->RegisterFunctionBySignature(AIVarBit, "AIVar", "bool, int idPlayer, int var, int bit");
  host->RegisterFunctionBySignature(SetAIVarValue, "SetAIVar", "void, int idPlayer, int var, int value");
  host->RegisterFunctionBySignature(SetAIVarBit, "SetAIVar", "void, int idPlayer, int var, int bit, bool value");
  for (int i = 0; i < 6; ++i) host->RegisterFunctionBySignature(kAIRunHandlers[i], "AIRun", kAIRunSignatures[i]);
  for (int i = 0; i < 6; ++i) host->RegisterFunctionBySignature(kAIIRunHandlers[i], "AIIRun", kAIIRunSignatures[i]);
  host->RegisterFunctionBySignature(SettlementAIRun, "Settlement::AIRun", "void, Settlement set, str script");
  host->RegisterFunctionBySignature(GAIKAAIRun, "GAIKA::AIRun", "void, GAIKA g, str script, int idPlayer");
  host->RegisterFunctionBySignature(SquadAIRun, "Squad::AIRun", "void, Squad sq, str script");
  // From here on the names are reached through the host's table only. The sets must be filled
  // again before another registration.
  AIStateNameSet().clear();
  AIVarNameSet().clear();
  return 1;
}

const char* GetAIStateName(uint32_t state) {
  // A count of 0 rejects every state, so this one test also covers the time before registration.
  if (state >= g_stateCount) return "?!?";
  return ConstantName(g_stateBase + state);
}

const char* GetAIVarName(uint32_t index) {
  if (index >= static_cast<uint32_t>(g_varCount)) return "?!?";
  return ConstantName(g_varBase + index);
}

// The match is exact, including case. 0 is a valid result ("SS_IDLE"), so callers must test for -1
// and not for zero.
int32_t FindAIState(const char* name) {
  for (uint32_t v = 0; v < g_stateCount; ++v) {
    if (std::strcmp(GetAIStateName(v), name) == 0) return static_cast<int32_t>(v);
  }
  return -1;
}

int32_t GetAIVarCount() { return g_varCount; }
uint16_t GetAIStateBase() { return g_stateBase; }
uint16_t GetAIVarBase() { return g_varBase; }

// Clearing the counts is what makes the name lookups answer "?!?" again; the constants already in
// the host are not touched.
void ResetAIConstants() {
  g_stateBase = g_varBase = 0;
  g_stateCount = 0;
  g_varCount = 0;
}
