// What a game's initialisation and start do for the script side: load the
// class tree once, and give each game the starting environment of its
// folder. The game object calls these from InitGame and Start.
#pragma once

// Creates the class registry when there is none, then loads "data/classes"
// (once: later calls find it loaded). Null or the registry's error name.
const char* LoadGameScriptClasses();

// Creates the environment when there is none, clears it and reads
// "CurrentGame/env.42" into it. A folder without the file starts with an
// empty store (null); any other failure gives the stream's error name.
const char* LoadStartingEnvironment();

// Shutdown: deletes the class registry and the environment.
void FreeGameScripts();
