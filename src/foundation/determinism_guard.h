// The determinism guard of game logic (anything that reaches game state or a
// sync check). Game state must come out the same on every machine of a
// lock-step game and in every replay, so these sources of difference become
// compile errors: the C library's generator (use the game's CRandom),
// wall-clock and processor time (use game time), the system clocks, and the
// host's transcendental maths, whose last bits differ between C libraries
// (use integer tables, IntSqrt and IntDistance; sqrt itself is exact under
// IEEE 754 and stays allowed). Calls are caught through function-like
// macros, so ordinary identifiers such as a variable named `time` stay
// usable, and a call the game's own rules define through host maths is
// written with its name in parentheses, `(std::cos)(a)`, which no
// function-like macro expands, beside a comment that says why.
//
// The build applies it to every library of game logic (DM_DETERMINISM_GUARDED
// in the root CMakeLists.txt): cmake/determinism_prelude.h is included
// before each source, so the standard headers that declare these names are
// read before the macros exist. No include guard: in a unity build
// (DM_UNITY) cmake/unity_file_end.h withdraws these macros after each file
// of a batch and the batch includes this header again before the next.

#define rand(...) DM_FORBIDDEN_IN_GAME_LOGIC_use_the_games_CRandom
#define srand(...) DM_FORBIDDEN_IN_GAME_LOGIC_use_the_games_CRandom
#define random(...) DM_FORBIDDEN_IN_GAME_LOGIC_use_the_games_CRandom
#define drand48(...) DM_FORBIDDEN_IN_GAME_LOGIC_use_the_games_CRandom
#define time(...) DM_FORBIDDEN_IN_GAME_LOGIC_use_game_time
#define clock(...) DM_FORBIDDEN_IN_GAME_LOGIC_use_game_time
#define gettimeofday(...) DM_FORBIDDEN_IN_GAME_LOGIC_use_game_time
#define clock_gettime(...) DM_FORBIDDEN_IN_GAME_LOGIC_use_game_time
#define system_clock DM_FORBIDDEN_IN_GAME_LOGIC_use_game_time
#define steady_clock DM_FORBIDDEN_IN_GAME_LOGIC_use_game_time
#define high_resolution_clock DM_FORBIDDEN_IN_GAME_LOGIC_use_game_time
#define random_device DM_FORBIDDEN_IN_GAME_LOGIC_use_the_games_CRandom
#define sin(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define cos(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define tan(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define asin(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define acos(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define atan(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define atan2(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define sinh(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define cosh(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define tanh(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define exp(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define log(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define log2(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define log10(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define pow(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define cbrt(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
#define hypot(...) DM_FORBIDDEN_IN_GAME_LOGIC_host_maths
