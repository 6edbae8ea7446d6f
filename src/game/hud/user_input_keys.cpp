// The keyboard of the game screen (UserInput::HandleInputEvent).
#include "game/hud/user_input.h"

void UserInput::HandleInputEvent(uint32_t, uint32_t, uint32_t) {}
int32_t UserInput::GetCenterSelectionWaitTime() const { return 0; }
int32_t UserInput::GetViewDontChangeLimit() const { return 0; }
void UserInput::CenterOnSelection() {}
void UserInput::SplitSelection(uint32_t, bool) {}
void UserInput::GroupKey(int32_t, bool, bool) {}
uint32_t PlayUnitTalkSound(CZNScriptObj*) { return 0; }
