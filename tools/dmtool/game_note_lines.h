// The quest log's and the open windows' lines of a `dmtool game run`.
#pragma once

// Per active note in id order: "note ID map M at X,Y key K" (M "-" for a
// note of no map). Per open window on the game's desktop (the notes window,
// the statistics screen, any shown modal dialog), in the desktop's order:
// "window CLASS" (the in-game window's class, else the toolkit's class
// name); for the notes window then "notes-item I "TITLE" other O
// selected S" per list item and "notes-details "TEXT"" (line feeds as \n).
void PrintNoteLines();
