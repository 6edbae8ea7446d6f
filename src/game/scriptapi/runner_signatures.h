// The seven signatures by which the script class runners and the command
// registry look up class scripts, parsed once against the host's types and
// kept for the whole run.
#pragma once

#include <cstdint>

struct ScriptSignature;

#define DM_RUNNER_SIGNATURES(X)                                                         \
  X(BoolObjObj, "bool, Obj this, Obj other") X(VoidObjObj, "void, Obj this, Obj other") \
  X(BoolObjPoint, "bool, Obj this, point pt") X(VoidObjPoint, "void, Obj this, point pt") \
  X(VoidObj, "void, Obj this") X(BoolObj, "bool, Obj this")                             \
  X(Finish, "void, Obj This, bool bCanceled")

#define DM_RUNNER_SIGNATURE_ID(id, text) kRunnerSig##id,
enum RunnerSignature : uint32_t { DM_RUNNER_SIGNATURES(DM_RUNNER_SIGNATURE_ID) kRunnerSignatureCount };
#undef DM_RUNNER_SIGNATURE_ID

// Parses the seven texts against the host (after its registrations); null
// or "BADPARAMS" when one does not parse (the host lacks Obj).
const char* ParseRunnerSignatures();
// The parsed record (parsed on first use when ParseRunnerSignatures has not
// run yet).
const ScriptSignature& GetRunnerSignature(RunnerSignature which);
const char* GetRunnerSignatureText(RunnerSignature which);
