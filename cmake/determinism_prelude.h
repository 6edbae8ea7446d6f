// Included before every source of a library of game logic (see
// dm_guard_determinism in the root CMakeLists.txt): first the standard
// headers that declare or use the names the determinism guard forbids, so
// that they are read while the names are still plain, then the guard itself.
// A standard header first included after the guard that uses one of these
// names fails to compile; it belongs in this list.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <thread>

#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

#include "foundation/determinism_guard.h"
