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

// The direction table of the walk out of a holder: cos and sin of a degrees
// with pi taken as 3.1415 (a x 0.01745277777777778 radians), 0 to 359.
struct TrainDirection {
  double cos;
  double sin;
};
extern const TrainDirection kTrainDirections[360];

// The offset of the point d units away in direction a (0 to 359): each
// product truncated toward zero.
void TrainOffset(int32_t a, int32_t d, int32_t* dx, int32_t* dy);
