// The game-level script functions: the script side of the running game as a
// whole, belonging to no object type. Scripts move and lock the map view,
// follow a unit, play music and sounds, change the game speed, run other
// scripts to their end or in the background, read game constants, draw
// random numbers, explore map regions for a player, end the game for a
// player, read the local selection's totals, change difficulty and season,
// test passability, translate texts, play movies, and in an adventure change
// the map or save.
//
// How it fits together: RegisterGameFunctions registers one table of rows
// (game_functions.cpp) in a fixed order: saved bytecode names natives by id,
// so a row is never moved or removed. Every function pops its arguments,
// releases the texts it popped and pushes its result; a failure goes to
// ReportScriptError with its fixed text and the function gives its neutral
// result (no effect, false, 0, the null value). ChangeMap and SaveAdventure
// are latent: they ask the loop over games for the change or the save and
// wait in game time until it was served.
//
// State: the view lock flag and the followed unit are the game's saved
// fields ("viewlocked", "followed_unit"); the frame-rate switch is the
// game's (SetFpsDisplay). Kept here: the speed TogglePause remembers, the
// NoTents answer of the running map, and the end-game text that the
// end-of-game menu shows. Chance that reaches game state (rand,
// RandomOffset) comes from the game's synchronised generator. Main thread
// only, inside the interpreter's slices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ScriptHost;
struct ScriptApiRow;

// The game functions' registration routine; returns 0.
int32_t RegisterGameFunctions(ScriptHost* host);
// Its rows, in registration order.
const ScriptApiRow* GetGameFunctionRows(size_t* count);

// The text the end-of-game menu shows (EndGame sets it; empty at start).
const std::string& GetEndGameText();
void SetEndGameText(const std::string& text);

// Centres the view on a map point and sets the view lock flag, as the
// script function View and the console commands do: the screen point of
// the map point (x, y * 181 / 256 - the terrain height there) becomes the
// viewport's centre, its left edge moved toward zero to a multiple of 4.
// False (and nothing changes) for a point outside the map rectangle or
// without a map; without a view only the lock flag is set.
bool CenterViewOn(int32_t x, int32_t y, bool lock);

// The view lock flag and the followed unit (0xFFFF none) of the running
// game; false and 0xFFFF without one. Following a unit locks the view.
bool IsGameViewLocked();
void SetGameViewLocked(bool locked);
uint16_t GetGameFollowedUnit();
void SetGameFollowedUnit(uint16_t handle);

// Forgets what the functions computed for the map that ran before (the
// NoTents answer) and the end message of the game before; the game calls it
// when it loads a map's data.
void ResetGameFunctionState();

// The file name SaveAdventure takes: one plain name, without "/", "\", ":"
// or "..", not empty. Null when it is one, else the text to report.
const char* CheckAdventureSaveName(const std::string& name);
