// Small services of the game screen that the empty-selection bar and the
// key handler share: quick save and quick load, the adventure party's
// selection, the test for a network game with peers and the help topics of
// section "GamePlay".
#pragma once

#include <string>

#include "game/gameplay/interface_events.h"

// The quick-save file: the profile folder, "/", the translation of
// "quicksave", then "-NAME.adv" in an adventure (NAME the game's name as
// one file-name component) or ".snr" otherwise; in Japanese, Korean and
// both Chinese languages every adventure shares "-adv.adv".
std::string QuickSaveName();
// The same from its parts (tests, tools): the profile folder, the
// translated "quicksave", the language's folder name, whether the game is
// an adventure, and its (translated) name.
std::string QuickSaveNameFrom(const std::string& profileFolder, const std::string& quicksave,
                              const char* language, bool adventure, const std::string& gameName);
// The profile folder quick saves go to (GetProfileFolder).
std::string ProfileFolder();
// Ask the main loop to save or load the quick-save file between frames.
void QuickSave();
void QuickLoad();
// Clears the selection and selects each living member of the game's party,
// in order.
void SelectParty();
// A multiplayer game with more than one of its eight network slots in use.
bool IsNetworkGameWithPeers();
// The value of `key` in section "GamePlay" of the game constants, or the
// empty text.
std::string ReadHelpTopicKey(const char* key);
// The notes window opens through OpenNotesWindow (gameplay/interface_events.h),
// the diplomacy dialog through OpenDiplomacyDialog
// (scriptapi/input_controls.h), the chat window through chat_wnd.h.
// Toggles the zoom map as the script function ToggleZoomMap does.
void ToggleGameZoomMap();
// The team status overlay's score modes.
void NextScoreMode();
void PrevScoreMode();
void ToggleStatusOnly();

// GameScreenRequests: game/gameplay/interface_events.h.
