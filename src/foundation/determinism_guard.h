// Included LAST by every file of game logic (anything that reaches game state
// or a sync check). Game state must come out the same on every machine of a
// lock-step game and in every replay, so these sources of difference become
// compile errors here: the C library's generator (use the game's CRandom),
// wall-clock and processor time (use game time), and the system clocks.
// Calls are caught through function-like macros, so ordinary identifiers such
// as a variable named `time` stay usable.
// No include guard: in a unity build (DM_UNITY) cmake/unity_file_end.h
// withdraws these macros after each file of a batch, and a later file of the
// batch that includes this header is guarded again.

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
