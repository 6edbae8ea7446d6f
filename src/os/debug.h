// Debugger output: lines the program writes for a developer watching it run.
// Here they go to standard error, when enabled (DM_DEBUG_OUTPUT=1 in the
// environment, or SetDebugOutput(true)).
#pragma once

namespace os {

void SetDebugOutput(bool enabled);
bool DebugOutputEnabled();
// Writes the text as it is (no newline added).
void DebugOutput(const char* text);

}  // namespace os
