// The script groups as the map objects file (map_objects_file.h) reads and
// writes them: the groups, the named objects and the game's party live in
// the script API's name registries, which stand above the map; the map
// includes only this header, the script API defines the functions
// (scriptapi/map_groups.cpp). Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class CZNGroupQuery;
class CZNMapObj;

// The group of a "group" element: for type 1 the group of the name, any
// other type the named object of the name; created, started and registered
// when absent.
CZNGroupQuery* MapFileGroup(const std::string& name, int32_t type);
// An "obj" of the "group" element being read: the object joins the group; a
// template object (isTemplate) in a named object joins the template named
// object of the name instead (made when absent), except in editor mode.
void AddMapFileGroupMember(CZNGroupQuery* group, const std::string& name, CZNMapObj* object,
                           bool isTemplate);
// Calls fn with the name and member handles of each non-empty group (type 1)
// or named object (type 0), in registry order; stops at fn's first error
// and returns it (null: all written, or no registry).
const char* EachMapFileGroup(
    int32_t type, const std::function<const char*(const std::string&, const std::deque<uint16_t>&)>& fn);
// The handles of the game's party, or null without a game or a party.
const std::deque<uint16_t>* MapFilePartyHandles();
