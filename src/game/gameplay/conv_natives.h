// The script side of conversations: the type Conversation (id 29) and its
// functions Conversation::Init, Conversation::SetActor,
// Conversation::SetDefActor, ActorPresent, ConvResult, Conversation::Run
// (latent), RunConv (latent) and _ListConvs, registered in that order.
//
// A Conversation value (4 bytes) is a slot index with a generation into a
// table of windows: copies share one window, and once the window is deleted
// (through Run or Init on any copy, or at the end of the game) every copy
// reads as null and reports "Use of uninitialized 'Conversation' object!".
#pragma once

#include <cstdint>

class CZNConvWindow;
class ScriptHost;

constexpr uint16_t kScriptConversation = 29;

int32_t RegisterConversationFunctions(ScriptHost* host);

// The window a value names, or null (stale or empty value).
CZNConvWindow* ConvWindowOfValue(uint32_t value);
// A value naming a window (it joins the table when new).
uint32_t ConvValueOfWindow(CZNConvWindow* window);
// Deletes the window a value names and forgets it (every copy reads null).
void DeleteConvWindowOfValue(uint32_t value);
// The windows table forgets a window being deleted elsewhere.
void ForgetConvWindow(CZNConvWindow* window);
