// What the map tools reach of the explorer's object panels and of the
// settlement template importer, which are built apart from the tools.
// Every member may be null: the tools then leave that step out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CZNMapObj;

struct EditorToolHooks {
  // An item holder was placed on the map: its explorer item appears.
  void (*itemHolderPlaced)(CZNMapObj* holder) = nullptr;
  // An item holder is being deleted: its explorer item goes.
  void (*itemHolderDeleted)(CZNMapObj* holder) = nullptr;
  // Selects the explorer item of an item holder.
  void (*selectItemHolderItem)(CZNMapObj* holder) = nullptr;
  // Opens the object properties dialog over the handles.
  void (*openObjProps)(const std::vector<uint16_t>& handles, int32_t page, int32_t focus) = nullptr;
  // Deletes the open properties dialog of the object, if any.
  void (*closeObjPropsOf)(CZNMapObj* object) = nullptr;
  // Stamps the settlement template of `name` at (x, y) for the player
  // number (owner + 1); true when an importer took the request.
  bool (*stampSettlementTemplate)(const std::string& name, int32_t x, int32_t y, int32_t player) = nullptr;
};

// The editor fills these while it runs (edit_game.cpp); outside it the
// members stay null, holders get no explorer item, a right click on a
// selection opens nothing, and a building that names a settlement template
// is placed as an ordinary building.
EditorToolHooks& GetEditorToolHooks();
