// What the units ask of the running conversation, which stands above the
// objects: the objects include only this header, the conversations
// (src/game/gameplay/conv_window.cpp) define the functions.
#pragma once

class CZNMapObj;
struct TPoint;

// The actor object of the phrase on display, or null.
CZNMapObj* GetCurrentSpeaker();
// True when the object acts in the conversation shown now; *centre is then
// the actors' centre, which the object is drawn facing.
bool GetConversationActorCentre(const CZNMapObj* object, TPoint* centre);
