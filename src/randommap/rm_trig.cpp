// Cosine and sine of a x 0.01 radians from the stored table, so placement
// around a centre does not depend on the library of the machine that runs
// the generator.
#include "randommap/rm_util.h"

#include "foundation/angle_tables.h"

static_assert(kRmAngleSteps == kCentiRadianSteps);

namespace {

int32_t Wrap(int32_t a) {
  const int32_t r = a % kRmAngleSteps;
  return r < 0 ? r + kRmAngleSteps : r;
}

}  // namespace

double RmCos(int32_t a) { return kCentiRadians[Wrap(a)].cos; }
double RmSin(int32_t a) { return kCentiRadians[Wrap(a)].sin; }
