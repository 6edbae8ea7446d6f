// The loading of a map folder into a new current map: the map's grids, its
// objects file (map/map_objects_file.h), its conversations and the scripted
// sequences of the map and the game. Main thread only.
#pragma once

class CZNMapData;

// Replaces the current map by a new one of the description's size and
// loads "CurrentMap/": grids, objects (when asked), conversations (when
// asked). "INVALIDFORMAT" for sizes other than multiples of 4096 up to
// 32768.
const char* LoadCurrentMap(const CZNMapData& description, bool loadObjects, bool loadConversations);
// Reads the description file, then LoadCurrentMap.
const char* MapLoad(const char* descriptionFile, CZNMapData* description, bool loadObjects,
                    bool loadConversations);
