// The three bars of the game screen, owned by the input controller: the
// upper bar (a CZNInterfaceWnd describing the selection), the command bar
// (CZNCmdInterface) and the empty-selection bar (CZNUIEmptySelectionMenu)
// of the local player's race.
#include "game/hud/user_input.h"

void UserInput::LoadBarLayouts(CZNPlayer*) {}
void UserInput::ReadBarSettings(const TShortRect&, const TShortRect&, const char*, const char*) {}
void UserInput::RefreshBars() {}
void UserInput::ShowBars() {}
void UserInput::HideBars() {}
void UserInput::DestroyBars() {}
const CZNScriptClass* UserInput::GetBarClass() const { return nullptr; }
UserInput::BarFiles UserInput::BarFilesForRace(int32_t) { return BarFiles{}; }
void UserInput::ShowHideBars(bool) {}
