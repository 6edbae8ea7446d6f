// SquadList::Train: one step of the training cycle for the units of a
// squad list (sort into training, trainable and other units; start,
// continue or stop training; order "train", "move" and "enter"; regroup).
#pragma once

#include <cstdint>

struct ScriptStack;

// "int, SquadList SL, int nTrainState, int nEnterState, int nStopOn,
// int nStartOn, Obj objEnter": 0 nothing decided, 1 training started, 2
// continued, 3 stopped, 4 units sent to enter only.
int32_t AISquadListTrain(ScriptStack* s, const uint8_t* arg);

// The offset of the point d units away in direction a, whole degrees with pi
// taken as 3.1415 (kGameDegrees; any a, taken modulo 360): each product
// truncated toward zero.
void TrainOffset(int32_t a, int32_t d, int32_t* dx, int32_t* dy);
