// What the script functions ask of the rules between players (players,
// feedback cues, sacrifices, scores, the team status, notes, conversations
// and items), which stand above them: the script API includes this header,
// the rules define the functions (src/game/gameplay/, the file named at
// each group). Main thread only.
#pragma once

#include <cstdint>
#include <string>

class CZNMapObj;
class CZNNote;
class CZNScriptObj;
class CZNTeamStatus;
class CZNUnit;

// --- Players (player.cpp) ---
// The sight flags of the object's owner (CZNPlayer::seeflags: the players
// that share their view with it); 0 without an owner.
uint32_t OwnerSeeFlags(const CZNScriptObj* object);

// --- Feedback cues (feedback.cpp) and sacrifice places (sacrifice.cpp) ---
// Shows or hides a scripted object with a cue: showing a hidden object
// attaches an object of the script class "show_feedback", hiding a shown
// one "hide_feedback" (when such a class exists and makes feedback
// objects); then the hidden bit is cleared or set and the visual follows.
void ShowFeedback(CZNScriptObj* object, bool show);
// True when the object is a sacrifice place (CZNSacrifice).
bool IsSacrifice(const CZNMapObj* object);

// --- Scores (scores.cpp) and the team status (team_status.cpp) ---
// Team averages of player 0..15 (the player and its allies both ways, see
// CZNBasicGame::CollectTeamMembers): the members' scores summed unsigned
// and divided by the member count (0 for none).
int32_t TeamMilitaryScore(int32_t player);
int32_t TeamPowerScore(int32_t player);
int32_t TeamDevelopmentScore(int32_t player);
int32_t TeamOverallScore(int32_t player);
// The game's team status object, or null.
CZNTeamStatus* GetTeamStatus();
// Creates (replacing) the game's object / deletes it.
CZNTeamStatus* CreateTeamStatus();
void DestroyTeamStatus();
// Sets the status line of player 0..7 in the game's team status; nothing
// without one.
void SetWinLoseStatus(int32_t player, const std::string& text, bool important);
// The status line of player 0..7 into *text and *important; false, leaving
// both as they were, without a team status or for another player.
bool GetWinLoseStatus(int32_t player, std::string* text, int32_t* important);

// --- Notes (quest_log.cpp) ---
// The quest log's active note of the id, or null (no game, no such note).
// What the latent script functions WaitAddNote and WaitRemoveNote wait on.
const CZNNote* FindNote(const char* id);

// --- Conversations (conv_wait_list.cpp, conv_natives.cpp) ---
// Creates the game's conversation wait list unless it exists; deletes it.
void CreateConvWaitList();
void DeleteConvWaitList();
// The wait list's requests between two ends (a query's or an object's
// handle), as CZNConvWaitList's AddRequest, RemoveRequest,
// GetRequestState, MarkArrived and IsWaiting; each makes the list first
// when there is none.
void AddConvRequest(uint16_t source, uint16_t target);
bool RemoveConvRequest(uint16_t source, uint16_t target);
int32_t GetConvRequestState(uint16_t source, uint16_t target, uint16_t* sourceOut, uint16_t* targetOut);
bool MarkConvArrived(uint16_t source, uint16_t target);
int32_t IsConvWaiting(uint16_t source, uint16_t target);
// The developer's conversation window on the conversation `name`, shown
// (a second one replaces the first); false, opening nothing, when no
// conversation file of the name exists.
bool OpenDeveloperConversation(const char* name);

// --- Items (item.cpp) ---
// Makes an item of the type and puts it into the unit's inventory, telling
// the interface; the item is deleted when the inventory refuses it.
// Nothing for an unknown type.
void GiveNewItem(CZNUnit* unit, const char* type);
// New items of the types of the source's items, in their order, into the
// object's inventory (a spawned unit takes its template's); an item the
// inventory refuses is deleted. The source keeps its own.
void GiveCopiesOfItems(CZNScriptObj* object, const CZNScriptObj* source);
