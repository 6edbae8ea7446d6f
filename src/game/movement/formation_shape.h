// Building a formation's shape: every member gets a slot and the slot's
// offset from the hero in the formation's own frame (x to the right of the
// march, negative y ahead). Four blocks: 0 the central block (square rings
// round the hero), 1 the front line (rows ahead), 2 and 3 the left and
// right wings (near-square grids beside the front). The formation class
// decides which unit classes go to which block by weight; a block's step is
// shape_dist + twice its largest unit size; a jitter of +-shape_chaos per
// axis is drawn from the synchronised generator, x before y.
//
// During the distribution a lock's unit is null and its `cls` holds the
// unit's script class. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CRandomBase;
class CZNFormationClass;
class CZNScriptClass;
struct TZNFormLock;

typedef std::array<std::vector<TZNFormLock*>, 4> TZNFormBlocks;

// The unit size of a class in the shape: "formation_radius", or
// "selection_radius" when that is negative.
int32_t FormUnitSize(const CZNScriptClass* cls);

// Moves the locks of `work` whose class matches an entry of `cls` into the
// blocks (weights as fill ratios, priorities as order); entries whose
// weights are all 0 are skipped. Locks that match no entry stay in `work`.
void LogicalLockDistribution(TZNFormBlocks* blocks, std::vector<TZNFormLock*>* work,
                             const CZNFormationClass* cls);

// Where the placers put origins: the jitter and the running maximum of
// orig.x^2 + orig.y^2.
struct TZNShapeCursor {
  int32_t chaos = 0;
  CRandomBase* random = nullptr;  // needed only when chaos is not 0
  int64_t maxSq = 0;
  void Place(TZNFormLock* lock, int64_t x, int64_t y);
};

// The step of a block: shapeDist + 2 * the largest unit size (0 empty).
int32_t BlockStep(const std::vector<TZNFormLock*>& block, int32_t shapeDist);

// The placers answer the half extents they leave for the next block.
TPoint PlaceCentralBlock(const std::vector<TZNFormLock*>& block, int32_t step, bool front, int32_t heroRadius,
                         TZNShapeCursor* cur);
TPoint PlaceFrontLine(const std::vector<TZNFormLock*>& block, int32_t step, int32_t width, int32_t height,
                      int32_t offsetY, int32_t ex, int32_t ey, TZNShapeCursor* cur);
void PlaceWing(const std::vector<TZNFormLock*>& block, int32_t step, int32_t x0, int32_t y0, bool left,
               int32_t offsetX, int32_t offsetY, TZNShapeCursor* cur);

// Every lock's orig, block by block; `cls` null places nothing.
void SetLockOrigin(const TZNFormBlocks& blocks, const CZNFormationClass* cls, int32_t heroRadius,
                   int32_t shapeDist, TZNShapeCursor* cur);
