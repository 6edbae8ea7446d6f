// The Conversation script type and the conversation functions.
#include "game/gameplay/conv_natives.h"

#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "game/gameplay/conv_registry.h"
#include "game/gameplay/conv_window.h"
#include "game/objects/map_obj.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/script_rules.h"
#include "game/shell/basic_game.h"
#include "game/view/game_wnd.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

const char kUninitialised[] = "Use of uninitialized 'Conversation' object!";

// The windows table: slot i (from 1) holds a window and its generation. A
// value is slot | generation << 16; 0 is null.
struct Slot {
  CZNConvWindow* window = nullptr;
  // Stays as it is when the window is forgotten and changes only when the slot is filled again, so
  // a value made for the earlier window no longer matches.
  uint16_t generation = 0;
};
std::vector<Slot>& Slots() {
  // One slot exists from the start and is never filled, which keeps index 0 free to mean null.
  static std::vector<Slot> slots(1);
  return slots;
}
// One counter serves all slots, so a refilled slot gets a different generation from the one it
// had, until the 16 bits have gone round.
uint16_t g_nextGeneration = 1;

void Report(const char* pattern, const std::string& name) {
  // The name is data: it fills the pattern's one placeholder as text.
  std::string text = pattern;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  ReportScriptError(text.c_str());
}

// The result is looked up by conversation name in the environment, not in a window: for "Intro"
// the key is "/Intro/Return Value". Without an environment the result is an empty text.
std::string ReturnValueOf(const std::string& name) {
  return g_environment ? g_environment->GetValue("/" + name + "/Return Value") : std::string();
}

void RedrawWindow(CZNConvWindow* window) {
  if (window) window->Invalidate(nullptr, true);
}

void RedrawMapWindow() {
  CZNBasicGame* game = GetGame();
  if (game && game->GetMapWindow()) game->GetMapWindow()->Invalidate(nullptr, true);
}

// --- The type ---

int32_t ConvDefault(ScriptStack* s, const uint8_t*) {
  s->PushInt(0);
  return 0;
}

int32_t ConvCopy(ScriptStack* s, const uint8_t* source) {
  // Copies slot and generation only. No count of copies is kept, so nothing here may assume that a
  // value is the last one.
  s->PushInt(static_cast<int32_t>(GetLE32(source)));
  return 0;
}

int32_t ConvDestroy(ScriptStack* s, const uint8_t*) {
  // Only the 4-byte value leaves the stack. The window stays, because other copies may still name
  // it.
  s->PopInt();
  return 0;
}

int32_t ConvTest(ScriptStack* s, const uint8_t*) {
  return ConvWindowOfValue(static_cast<uint32_t>(s->PopInt())) ? 1 : 0;
}

// --- The functions ---

// Conversation::Init(Conversation& conv, str name)
int32_t ConvInit(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack last first: the name, then the reference to conv.
  const std::string name = PopScriptText(s);
  uint8_t* value = ResolveScriptRef(s->PopRef(), 4);
  if (!value) {
    ReportScriptError(kUninitialised);
    return 0;
  }
  // Deleting the old window makes the other copies stale. If it was slot 1 with generation 1
  // (0x00010001), the new window can take slot 1 again with generation 2 (0x00020001), and the old
  // copies still read null.
  DeleteConvWindowOfValue(GetLE32(value));
  auto* window = new CZNConvWindow(2, 0);
  PutLE32(value, ConvValueOfWindow(window));
  // Non-zero means failure. The window is in the table by now, so it is deleted through its value
  // and the script's variable goes back to 0.
  if (window->Init(name.c_str())) {
    Report("'Conversation::Init' : Conversation named '%s' not present!", name);
    DeleteConvWindowOfValue(GetLE32(value));
    PutLE32(value, 0);
  }
  return 0;
}

// Conversation::SetActor(Conversation conv, str actor, Unit unit)
int32_t ConvSetActor(ScriptStack* s, const uint8_t*) {
  // All three arguments are popped, in reverse order, before the first check, so the stack is
  // balanced on the error path too.
  const ScriptRef unit = s->PopRef();
  const std::string actor = PopScriptText(s);
  CZNConvWindow* window = ConvWindowOfValue(static_cast<uint32_t>(s->PopInt()));
  if (!window) {
    ReportScriptError(kUninitialised);
    return 0;
  }
  // A unit that is no map object becomes null here, and SetActor is still called with it.
  auto* object = dynamic_cast<CZNMapObj*>(ResolveScriptObject(unit));
  if (window->SetActor(actor.c_str(), object, nullptr, nullptr))
    ReportScriptError("Possibly invalid actor name for function 'Conversation::SetActor'");
  return 0;
}

// Conversation::SetDefActor(Conversation conv, str name, str icon)
int32_t ConvSetDefActor(ScriptStack* s, const uint8_t*) {
  const std::string icon = PopScriptText(s);
  const std::string name = PopScriptText(s);
  CZNConvWindow* window = ConvWindowOfValue(static_cast<uint32_t>(s->PopInt()));
  if (!window) {
    ReportScriptError(kUninitialised);
    return 0;
  }
  window->SetDefaultActor(name.c_str(), icon.c_str());
  return 0;
}

// ActorPresent(str actor)
int32_t ConvActorPresent(ScriptStack* s, const uint8_t*) {
  const std::string actor = PopScriptText(s);
  bool present = false;
  if (CZNConvWindow* window = GetCurrentConversation()) {
    // The two lists are read in parallel, so the shorter one sets the limit. A name without an
    // object does not count as present.
    for (size_t i = 0; i < window->m_actors.size() && i < window->m_actorObjects.size(); ++i) {
      if (window->m_actors[i] == actor && window->m_actorObjects[i]) present = true;
    }
  }
  s->PushBool(present);
  return 0;
}

// ConvResult(str name)
int32_t ConvResult(ScriptStack* s, const uint8_t*) {
  const std::string name = PopScriptText(s);
  PushScriptText(s, ReturnValueOf(name));
  return 0;
}

// Conversation::Run(Conversation& conv), latent without state.
int32_t ConvRun(ScriptStack* s, const uint8_t*) {
  // The arguments are read in place: a reference with one byte above it, the first-call flag that
  // RunConv reads. The stack pointer moves only when the call ends, since the same arguments are
  // needed on the next call.
  uint8_t* base = s->sp - (kScriptRefSize + 1);
  uint8_t* value = ResolveScriptRef(LoadRef(base), 4);
  CZNConvWindow* window = value ? ConvWindowOfValue(GetLE32(value)) : nullptr;
  if (!window) {
    s->sp = base;
    ReportScriptError(kUninitialised);
    return 0;
  }
  if (!window->m_finished) {
    // While another conversation is current this one is not shown; each later call tries again
    // until the place is free.
    if (!GetCurrentConversation()) window->Show();
    SetScriptWait(1);
    return 1;
  }
  // The redraw needs the window, so it comes before the deletion. Clearing the variable afterwards
  // makes a second Run on it report an uninitialised object.
  RedrawWindow(window);
  DeleteConvWindowOfValue(GetLE32(value));
  PutLE32(value, 0);
  s->sp = base;
  return 0;
}

// RunConv(str name), latent with the window's value as its state.
int32_t ConvRunConv(ScriptStack* s, const uint8_t*) {
  // From the top down: 1 byte first-call flag, 4 bytes state, 8 bytes for the name argument, 13 in
  // all. The 4 must equal the state size given at registration.
  uint8_t* p = s->sp;
  const bool first = p[-1] != 0;
  uint8_t* state = p - 5;
  uint8_t* base = p - 13;
  const char* text = ScriptStringText(GetLE32(base));
  const std::string name = text ? text : "";
  // Ends the call: base + 8 drops flag and state and leaves the name on top, which is popped and
  // released before the result takes its place. The name was copied above, so it outlives the
  // release.
  auto done = [&](const std::string& result) {
    s->sp = base + 8;
    ReleaseScriptString(s->PopStr());
    PushScriptText(s, result);
    return 0;
  };
  if (first) {
    auto* window = new CZNConvWindow(2, 0);
    const uint32_t value = ConvValueOfWindow(window);
    if (window->Init(name.c_str())) {
      Report("'RunConv' : Conversation named '%s' not present!", name);
      DeleteConvWindowOfValue(value);
      return done(std::string());
    }
    // The state holds the table value and not the pointer, so a window deleted between two calls
    // is noticed on the next one.
    PutLE32(state, value);
    SetScriptWait(1);
    return 1;
  }
  const uint32_t value = GetLE32(state);
  CZNConvWindow* window = ConvWindowOfValue(value);
  // The window was deleted while the script waited: the call ends with an empty result instead of
  // waiting forever.
  if (!window) return done(std::string());
  if (window->m_finished) {
    RedrawWindow(window);
    const std::string result = ReturnValueOf(name);
    DeleteConvWindowOfValue(value);
    RedrawMapWindow();
    return done(result);
  }
  if (!GetCurrentConversation()) window->Show();
  SetScriptWait(1);
  return 1;
}

// _ListConvs()
int32_t ConvList(ScriptStack* s, const uint8_t*) {
  PushScriptText(s, ListConversationNames());
  return 0;
}

}  // namespace

CZNConvWindow* ConvWindowOfValue(uint32_t value) {
  const uint32_t index = value & 0xFFFF;
  const uint16_t generation = static_cast<uint16_t>(value >> 16);
  std::vector<Slot>& slots = Slots();
  // Index 0, an index past the table, an emptied slot and an older generation all give null, so
  // callers can pass in whatever value a script holds.
  if (index == 0 || index >= slots.size()) return nullptr;
  const Slot& slot = slots[index];
  return slot.window && slot.generation == generation ? slot.window : nullptr;
}

uint32_t ConvValueOfWindow(CZNConvWindow* window) {
  if (!window) return 0;
  std::vector<Slot>& slots = Slots();
  // A window already in the table keeps its value, so asking twice never gives it two slots.
  for (size_t i = 1; i < slots.size(); ++i) {
    if (slots[i].window == window) return static_cast<uint32_t>(i) | (uint32_t(slots[i].generation) << 16);
  }
  size_t index = 1;
  while (index < slots.size() && slots[index].window) ++index;
  if (index == slots.size()) {
    // The index has 16 bits in a value, so 65535 is the last usable slot; with all of them taken
    // the result is 0.
    if (index > 0xFFFF) return 0;
    slots.emplace_back();
  }
  // After 65535 the counter wraps to 0, which is skipped. Slot 2 with generation 5 gives
  // 0x00050002.
  if (g_nextGeneration == 0) g_nextGeneration = 1;
  slots[index].window = window;
  slots[index].generation = g_nextGeneration++;
  return static_cast<uint32_t>(index) | (uint32_t(slots[index].generation) << 16);
}

void DeleteConvWindowOfValue(uint32_t value) {
  CZNConvWindow* window = ConvWindowOfValue(value);
  if (!window) return;
  // The slot is emptied before the delete, so a lookup made during the destructor already reads
  // null. A value of 0 or a stale one returned above, which makes repeated calls harmless.
  ForgetConvWindow(window);
  delete window;
}

void ForgetConvWindow(CZNConvWindow* window) {
  if (!window) return;
  for (Slot& slot : Slots()) {
    if (slot.window == window) slot.window = nullptr;
  }
}

int32_t RegisterConversationFunctions(ScriptHost* host) {
  const char* err =
      host->RegisterType("Conversation", kScriptConversation, 4, ConvDefault, ConvCopy, ConvDestroy, ConvTest, nullptr);
  // Once an error is set the remaining registrations are skipped, so the first failure is the one
  // that counts. In a signature the return type comes first.
  auto add = [&](ScriptHandler h, const char* name, const char* signature) {
    if (!err) err = host->RegisterFunctionBySignature(h, name, signature);
  };
  add(ConvInit, "Conversation::Init", "void, Conversation* conv, str name");
  add(ConvSetActor, "Conversation::SetActor", "void, Conversation conv, str actor, Unit unit");
  add(ConvSetDefActor, "Conversation::SetDefActor", "void, Conversation conv, str name, str icon");
  add(ConvActorPresent, "ActorPresent", "bool, str actor");
  add(ConvResult, "ConvResult", "str, str name");
  // The number is the state size in bytes: 0 here and 4 for RunConv. The stack offsets in ConvRun
  // and ConvRunConv depend on these sizes, so change them together.
  if (!err) err = host->RegisterLatentFunctionBySignature(ConvRun, "Conversation::Run", 0, "void, Conversation* conv");
  if (!err) err = host->RegisterLatentFunctionBySignature(ConvRunConv, "RunConv", 4, "str, str name");
  add(ConvList, "_ListConvs", "str");
  return err ? 1 : 0;
}

namespace {
// The developer's conversation window (a value of the conversation windows
// table, 0: none): a second one replaces it.
uint32_t g_devConvWindow = 0;
}  // namespace

bool OpenDeveloperConversation(const char* name) {
  bool isGame = false;
  // An unknown name leaves the window that is already open untouched.
  if (FindConversationFile(name, &isGame).empty()) return false;
  DeleteConvWindowOfValue(g_devConvWindow);
  auto* window = new CZNConvWindow(2, 0);
  g_devConvWindow = ConvValueOfWindow(window);
  if (window->Init(name)) {
    DeleteConvWindowOfValue(g_devConvWindow);
    g_devConvWindow = 0;
    // True tells that the name was found, not that a window opened; false is kept for an unknown
    // name.
    return true;
  }
  window->Show();
  return true;
}
