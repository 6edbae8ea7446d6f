// The Gate script type and its functions. Gate::OpenNow and Gate::CloseNow
// are latent with no state block: they act and continue at once.
#include "game/objects/gate_natives.h"

#include "game/objects/gate.h"
#include "game/objects/unit_natives_internal.h"
#include "game/scriptapi/object_types.h"
#include "persist/object_handles.h"
#include "script/builtin_types.h"
#include "script/script_host.h"
#include "script/script_stack.h"


using unit_natives::ReportInvalid;

namespace {

// A reference that resolves to nothing and one to an object of another kind both give null. The
// report is made only when a function name is passed, and the caller must still handle the null.
CZNGate* PopGate(ScriptStack* s, const char* function) {
  CZNGate* g = KindOf<CZNGate>(ResolveScriptObject(s->PopRef()));
  if (!g && function) ReportInvalid(function);
  return g;
}

// The pop test of the type: a value that resolves to an object.
int32_t GateTest(ScriptStack* s, const uint8_t*) { return ResolveScriptObject(s->PopRef()) != nullptr ? 1 : 0; }

// A cast that fails is no error: the script gets the null handle and nothing is reported.
int32_t AsGate(ScriptStack* s, const uint8_t*) {
  const CZNGate* g = KindOf<CZNGate>(ResolveScriptObject(s->PopRef()));
  s->PushRef(ScriptRef{g ? g->handle : kScriptNullHandle, 0});
  return 0;
}

int32_t IsOpened(ScriptStack* s, const uint8_t*) {
  const CZNGate* g = PopGate(s, "Gate::IsOpened");
  // An invalid gate reads as opened, while the other three queries answer false for it. A script
  // that waits for the gate to open therefore does not wait for ever on one that is gone.
  s->PushBool(!g || g->IsFullyOpen());
  return 0;
}

int32_t IsClosed(ScriptStack* s, const uint8_t*) {
  const CZNGate* g = PopGate(s, "Gate::IsClosed");
  s->PushBool(g && g->IsClosed());
  return 0;
}

int32_t AreEnemiesAround(ScriptStack* s, const uint8_t*) {
  const CZNGate* g = PopGate(s, "Gate::AreEnemiesAround");
  s->PushBool(g && g->enemiesaround != 0);
  return 0;
}

int32_t AreFriendsAround(ScriptStack* s, const uint8_t*) {
  const CZNGate* g = PopGate(s, "Gate::AreFriendsAround");
  s->PushBool(g && g->friendsaround != 0);
  return 0;
}

int32_t LookAround(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack last first, so the radius must be popped before the gate.
  const int32_t radius = s->PopInt();
  if (CZNGate* g = PopGate(s, "Gate::LookAround")) g->LookAround(radius);
  return 0;
}

template <bool Open>
int32_t MoveNow(ScriptStack* s, const uint8_t*) {
  // The flag lies on top of the gate reference; without the drop PopGate would take the flag for
  // the gate.
  s->Drop(1);  // the first-call flag (no state)
  CZNGate* g = PopGate(s, Open ? "Gate::OpenNow" : "Gate::CloseNow");
  if (g) {
    if (Open) g->OpenNow();
    else g->CloseNow();
  }
  return 0;
}

}  // namespace

int32_t RegisterGateFunctions(ScriptHost* h) {
  const uint16_t g = kScriptTypeGate, B = kScriptBool, V = kScriptVoid;
  h->RegisterType("Gate", g, 6, ScriptRefDefault, ScriptRefCopy, ScriptRefDestroy, GateTest, nullptr);
  // Makes Gate a kind of Building for the script types, so it has to follow the registration of
  // the type itself.
  h->SetTypeBase(g, kScriptTypeBuilding);
  h->RegisterFunction(AsGate, "Obj::AsGate", g, {kScriptTypeObj});
  h->RegisterFunction(IsOpened, "Gate::IsOpened", B, {g});
  h->RegisterFunction(IsClosed, "Gate::IsClosed", B, {g});
  h->RegisterFunction(AreEnemiesAround, "Gate::AreEnemiesAround", B, {g});
  h->RegisterFunction(AreFriendsAround, "Gate::AreFriendsAround", B, {g});
  h->RegisterFunction(LookAround, "Gate::LookAround", V, {g, kScriptInt});
  // The 0 is the size of the state block, which MoveNow relies on when it drops just the flag.
  h->RegisterLatentFunction(MoveNow<true>, "Gate::OpenNow", 0, V, {g});
  h->RegisterLatentFunction(MoveNow<false>, "Gate::CloseNow", 0, V, {g});
  return 0;
}
