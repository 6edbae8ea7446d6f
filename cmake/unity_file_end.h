// Included by a unity batch after each of its source files (DM_UNITY in the
// root CMakeLists.txt): withdraws the determinism guard's macros, so that
// the next file of the batch compiles as it would on its own. The guard has
// no include guard of its own: a library of game logic includes it again
// before each file of its batches.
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
#undef sin
#undef cos
#undef tan
#undef asin
#undef acos
#undef atan
#undef atan2
#undef sinh
#undef cosh
#undef tanh
#undef exp
#undef log
#undef log2
#undef log10
#undef pow
#undef cbrt
#undef hypot
