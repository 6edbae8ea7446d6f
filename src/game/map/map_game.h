// What the map asks of the game that holds it, which stands above it: the
// map includes only this header, the shell (src/game/shell/) defines the
// functions (shell/map_load.cpp). Main thread only.
#pragma once

class CZNPersistStream;
class CZNSequenceManager;

// The editor mode flag: true while the editor runs the session, not a game
// (shell/editor_hooks.h says what it changes).
bool IsEditorModeActive();
// True while a saved state is being restored on a map that was not
// generated: its conversations then come from the game's and the map's
// folders.
bool RestoringSavedStateOfAuthoredMap();

// The map's scripted sequence manager: an empty one that a saved state
// fills, its state through the stream ("seqmgr"), and its deletion.
CZNSequenceManager* NewMapSequencesForLoading();
void PersistMapSequences(CZNPersistStream* stream, CZNSequenceManager* sequences);
void DeleteMapSequences(CZNSequenceManager* sequences);
