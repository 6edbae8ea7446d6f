// Connects the integrity test to the game: the developer console commands
// TestAdventure (findings on the console) and TestAdventureDebug (bare
// findings in the debug trace and the log) run it through the debug
// command hooks. Called once at start-up by the program and by dmtool.
#pragma once

void InstallIntegrityTest();
