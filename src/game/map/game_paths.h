// Paths that come from data, a save, a peer or a player (game folders, map
// names, the "grids" base name, the victory condition) stay inside the
// game's folders.
#pragma once

// "ACCESSDENIED" for an absolute path, a drive letter or a ".." element;
// "BADPARAMS" for a null path; else null.
const char* CheckGamePath(const char* path);
