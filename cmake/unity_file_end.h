// Included by a unity batch after each of its source files (DM_UNITY in the
// root CMakeLists.txt): withdraws the determinism guard's macros, so that
// the next file of the batch compiles as it would on its own. The guard has
// no include guard of its own, so a later game-logic file of the same batch
// that includes it last is guarded again.
#undef rand
#undef srand
#undef random
#undef drand48
#undef time
#undef clock
#undef gettimeofday
#undef clock_gettime
#undef system_clock
#undef steady_clock
#undef high_resolution_clock
#undef random_device
