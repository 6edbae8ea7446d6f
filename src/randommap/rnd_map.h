// CZNRndMap: the settlement template library and the stamping of its
// templates onto a map.
//
// The library is a small sample map in two files of the game folder: an XML
// list of settlements, each with the script objects that make it up, and a
// terrain-type grid of the same sample map. Reading it keeps one record per
// settlement with its objects as offsets from the template's centre (the
// middle of the union of the objects' footprints) and its bounding box.
//
// Two stampings exist. ImportMapObjects serves the generator: it makes the
// objects and the settlement for a player, copies the template's terrain
// types and blends the generator's height layer towards the settlement's
// ground, keeping the template on its 128-unit lattice. PlaceSettlement
// serves a finished map (shipyards, the editor's tools): it makes the same
// objects (or only levels the ground) and edits the map's own heights
// through the shared height-edit buffers, fixing the ground under the
// template and letting the slope limiter smooth around it.
//
// Players are 1-based here (1 .. 16); objects are given player - 1.
// Coordinates are map units. Error names: "BADPARAMS", "BUFFERTOOSMALL",
// "NOTFOUND" and ERR_UNKNOWN ("Unknown error" in quotation marks) when an
// object cannot be made. A failing import stops at the failing object:
// what was made before stays on the map.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/xml_handler.h"
#include "game/map/zn_grid.h"

class CRandomBase;
class CZNMap;
class CZNScriptObj;
class NoiseLayer;

class CZNRndMap final : public CXmlHandler {
 public:
  struct SettlementRecord {
    std::string name;
    int32_t population = -1, maxunits = -1, maxgold = -1, maxfood = -1, gold = -1, food = -1;
    int32_t maxpopulation = -1, type = 0;
    std::string icon;
    std::string classoffirstbuilding;
    int32_t centreX = 0, centreY = 0;
    int32_t firstObject = 0, objectCount = 0;
    int32_t width = 0, height = 0;
    // Whether the objects already hold offsets from the centre (a second
    // read of a library centres only the records it adds).
    bool centred = false;
  };
  struct TemplateObject {
    std::string className;
    int32_t x = 0, y = 0;
  };

  // The weight buffer's side: one byte per 32-unit cell, the settlement's
  // point at (kCentre, kCentre).
  static constexpr int32_t kBufferSide = 512;
  static constexpr int32_t kCentre = 255;

  CZNRndMap();
  ~CZNRndMap();
  CZNRndMap(const CZNRndMap&) = delete;
  CZNRndMap& operator=(const CZNRndMap&) = delete;

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

  // Appends the records of the object file; then reads the terrain grid
  // (a missing or bad grid leaves the library without terrain) and centres
  // the new records on their objects' footprints. Null or the XML reader's
  // error name; a file that fails adds no record.
  const char* ImportSettlements(const char* objectFile, const char* terrainFile);

  // Stamps record `index` (or, with an index outside the records, the one
  // object of `className`) at (x, y) for the 1-based player on the map
  // `map`, blending `layer` (32-unit cells; may be null) towards the ground
  // but never below `waterLevel`. *lastObject gets each object made;
  // *settlementIndex the settlement's number (-1 until one is made). A
  // record without objects is "BADPARAMS".
  const char* ImportMapObjects(CZNMap* map, NoiseLayer* layer, float waterLevel, int32_t index, int32_t x,
                               int32_t y, int32_t player, CZNScriptObj** lastObject, const char* className,
                               int32_t* settlementIndex);

  // Takes the shared height-edit buffers: a copy of the map's heights and
  // cleared marks.
  void SnapshotHeights(CZNMap* map);

  // Stamps a record on the finished map: index -1 finds the first record
  // named exactly `name` ("NOTFOUND" when none). With `create` the objects
  // are made; with `refresh` the changed area is redrawn in the view.
  const char* PlaceSettlement(CZNMap* map, int32_t index, const char* name, int32_t x, int32_t y, int32_t player,
                              bool create, bool refresh);

  // The terrain types PlaceSettlement would give the map for the record
  // named `name` at (x, y), and nothing else: no object, settlement or
  // height changes. Null, "BADPARAMS", "NOTFOUND" or "BUFFERTOOSMALL" as
  // PlaceSettlement answers.
  const char* PaintSettlementGround(CZNMap* map, const char* name, int32_t x, int32_t y);

  // A record whose name begins with `prefix`, drawn uniformly from the
  // first 64 in library order with the generator; -1 when there is none.
  int32_t PickSettlementRecord(const char* prefix, CRandomBase* random) const;

  // The record of an index, or null.
  const SettlementRecord* Record(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(records.size()) ? &records[static_cast<size_t>(index)] : nullptr;
  }
  // The type of the library's 64-unit cell holding the sample-map point;
  // 15 outside the grid or without one.
  uint32_t LibraryType(int32_t x, int32_t y) const;

  int32_t maxWidth = 0, maxHeight = 0;
  std::vector<SettlementRecord> records;
  std::vector<TemplateObject> objects;
  std::vector<uint8_t> weights;  // kBufferSide * kBufferSide
  // The region of `weights` that stamps may have written since it was
  // last cleared (empty when right < left): an import clears and blends
  // only that region, not the whole buffer.
  TRect weightsUsed{0, 0, -1, -1};
  ZNGrid64x4 terrain;
  uint8_t* editHeights = nullptr;  // shared buffers, not owned
  uint8_t* editMarks = nullptr;

 private:
  void CentreRecords(size_t firstNew);
  TRect PaintGround(CZNMap* map, const SettlementRecord& rec, int32_t x, int32_t y, const TRect& box,
                    bool fixHeights);
  TRect TemplateBox(const SettlementRecord& rec, int32_t x, int32_t y) const;
  void StampWeights(const TRect& footprint, int32_t x, int32_t y);
};

// The weight of a cell at Manhattan distance s from the middle of a diamond
// of the radius: 255, 192, 128, 64, or 0 outside.
uint8_t SettlementWeight(int32_t s, int32_t radius);
