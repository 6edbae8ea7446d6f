/*
 * Turns a macro list of signature texts into parsed records in one static array, on request or at
 * first use, and reads an index out of range as entry 0.
 */
#include "game/scriptapi/runner_signatures.h"

#include "script/script_host.h"

namespace {

const char* const kTexts[] = {
#define DM_RUNNER_SIGNATURE_TEXT(id, text) text,
    DM_RUNNER_SIGNATURES(DM_RUNNER_SIGNATURE_TEXT)
#undef DM_RUNNER_SIGNATURE_TEXT
};

ScriptSignature g_records[kRunnerSignatureCount];
bool g_parsed = false;

}  // namespace

const char* ParseRunnerSignatures() {
  const char* error = nullptr;
  for (uint32_t i = 0; i < kRunnerSignatureCount; ++i) {
    g_records[i] = ScriptSignature();
    // A failure doesn't stop the loop, so the remaining records are still parsed; the result only
    // tells that at least one failed.
    if (!ParseSignature(*GetScriptHost(), &g_records[i], kTexts[i])) error = ERR_BADPARAMS;
  }
  g_parsed = true;
  return error;
}

const ScriptSignature& GetRunnerSignature(RunnerSignature which) {
  // A paramCount of 0xFFFF in the wanted record makes the whole table parse again, even after an
  // earlier parse.
  if (!g_parsed || g_records[which < kRunnerSignatureCount ? static_cast<uint32_t>(which) : 0u].paramCount == 0xFFFF) {
    ParseRunnerSignatures();
  }
  return g_records[which < kRunnerSignatureCount ? static_cast<uint32_t>(which) : 0u];
}

const char* GetRunnerSignatureText(RunnerSignature which) {
  return kTexts[which < kRunnerSignatureCount ? static_cast<uint32_t>(which) : 0u];
}
