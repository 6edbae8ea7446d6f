// The generator state of one random map and the reader of its command file.
//
// One TemplateReader lives on the stack of GenerateRandomMap: it owns the
// named noise layers, the height layer, the stronghold results and the rules
// the command file ("data/randommap/placeobjects.xml") builds up, and runs
// the phases of a generation in their fixed order (RunTemplate). Commands of
// the file run as their elements start; a failed command has no effect and
// reading goes on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/xml_handler.h"
#include "randommap/bitmap_template.h"
#include "randommap/terrain_summary.h"

class CRandomBase;
class CZNRndMap;
class CZNMap;
class CZNScriptClass;
class NoiseLayer;
class TZNRandomMapSettings;

struct RaceSlot {
  int16_t player = -1;
  int32_t townTemplate = -1;
  int32_t villageTemplate = -1;
  int32_t townX = -1, townY = -1;
  int32_t villageX = -1, villageY = -1;
};

struct GameObjRule {
  std::string SetName;
  std::string Class;
  int32_t MinCount = 0, MaxCount = 0, MinGroup = 1, MaxGroup = 1;
  int32_t InfMax = 10, Inf = 20, Fade = 1;
  int32_t Attempts = 0, Placed = 0;
  int32_t Benefit = 0, MinDist = 1500, Rescue = 0;
  int32_t Water = 0;
  int32_t GroupDist = 64;
  std::vector<RmPoint> placedPoints;
};

struct TreeGroupRule {
  uint16_t type = 0, weight = 0, firstSubGroup = 0, subGroupCount = 0;
  int32_t placed = 0;
};

struct TreeSubGroupRule {
  uint16_t type = 0, weight = 0, firstEntry = 0, entryCount = 0;
  int32_t placed = 0;
};

class TemplateReader : public CXmlHandler {
 public:
  static constexpr int32_t kMaxGameObjRules = 256;
  static constexpr int32_t kMaxTreeGroups = 15;
  static constexpr int32_t kMaxTreeTypes = 256;

  TemplateReader(CZNMap* map, TZNRandomMapSettings* settings, CRandomBase* random);
  ~TemplateReader();
  TemplateReader(const TemplateReader&) = delete;
  TemplateReader& operator=(const TemplateReader&) = delete;

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader* reader, XmlElement* element) override;
  // The command of one element: null or the error name it failed with.
  const char* Command(XmlElement* element);
  // The error of the last command that failed (for tools and tests).
  const char* lastCommandError = nullptr;

  // Runs the generation phases; null or the first phase's error.
  const char* RunTemplate();
  // Reads a command file through this state.
  const char* ReadCommandFile(const char* path);

  int32_t CountPlayerSlots() const;
  int32_t RandomBelow(int32_t n);
  NoiseLayer* FindLayer(const std::string& id) const;
  // Stores the layer under id, freeing the one held there.
  void StoreLayer(const std::string& id, NoiseLayer* layer);

  std::map<std::string, NoiseLayer*> Layers;
  int32_t MapExtent = 0;
  int32_t WindowSize = 0;
  CZNMap* Map = nullptr;
  BitmapTemplateSet Bitmaps;
  float WaterLevel = 0;
  TZNRandomMapSettings* Settings = nullptr;
  RaceSlot RaceSlots[8];
  std::vector<GameObjRule> GameObjRules;
  uint16_t GameObjRuleCount = 0;
  NoiseLayer* ActiveObjGrid = nullptr;
  NoiseLayer* HeightGrid = nullptr;
  TreeGroupRule TreeGroupRules[kMaxTreeGroups];
  uint16_t TreeGroupCount = 0;
  TreeSubGroupRule TreeSubGroupRules[kMaxTreeGroups];
  uint16_t TreeSubGroupCount = 0;
  uint16_t TreeTypeList[kMaxTreeTypes] = {};
  uint16_t TreeTypeCount = 0;
  std::set<std::string> Symbols;
  bool Skipping = false;
  std::vector<uint8_t> WaterMask;

  // What a generation did, for the tools' summary.
  int32_t ridgesDrawn = 0;
  int32_t decorsPlaced = 0;
  CRandomBase* rng = nullptr;  // the synchronised generator

  // Terrain
  // The [RandomMap] constants of the influence map and the shipyards, read
  // before the first draw (ReadTerrainConstants).
  struct TerrainConstants {
    int32_t buildingSeed = 0, buildingFade = 1, waterSeed = 0, waterFade = 1;
    int32_t borderSeed = 0, borderFade = 1, mountainSeed = 0, mountainFade = 1;
    int32_t minLakeIslandArea = 0, shipyardMinDistSame = 0, shipyardMinDistDiff = 0;
  };
  TerrainConstants TerrainKeys;
  // 128-unit cells: value in bits 4-14, fade in bits 0-3 (influence.cpp).
  std::vector<uint32_t> InfluenceMap;
  int16_t InfluenceW = 0, InfluenceH = 0;
  int32_t WaterMaskW32 = 0;  // bytes per row of WaterMask
  // Labels of 64-unit cells while shipyards are placed (shipyards.cpp).
  std::vector<uint16_t> RegionGrid;
  int32_t RegionW = 0;
  // Per water label (from 0x4000): the region touches the map's edge, the
  // open sea. Empty when no water region does (a map of lakes alone).
  std::vector<bool> SeaRegions;
  std::vector<CZNScriptClass*> GaulShipyards, RomeShipyards;
  std::vector<RmShipyardPlacement> PlacedShipyards;
  // Where shipyards go; null places them through PlaceSettlementByName.
  const char* (*ShipyardPlacer)(TemplateReader* state, const char* name, int32_t x, int32_t y, int32_t player) = nullptr;
  int32_t treesPlaced = 0;

 private:
  const char* NewPerlin(XmlElement* e);
  const char* CutPerlin(XmlElement* e);
  const char* GameObj(XmlElement* e);
  const char* TreeGroup(XmlElement* e);
  const char* TreeSubGroup(XmlElement* e);
  const char* PlaceDecors(XmlElement* e);
  const char* TerrainPhases(NoiseLayer* base);
  bool m_treeGroupOpen = false;

 public:
  // Settlements: the template library, the town points per race (0 Gaul,
  // 1 Rome) and the players' benefit sums of the object placement.
  std::unique_ptr<CZNRndMap> RndMap;
  std::vector<RmPoint> RacePoints[2];
  float BenefitSums[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // [RandomMap] pxBaseVillageDist and TeleportMinDist, read when the state
  // is built (no defaults: -1 when missing, and the phases that need them
  // fail with "NOTFOUND" before any draw).
  int32_t BaseVillageDist = -1;
  int32_t VillageDistAdd = 128;
  int32_t TeleportMinDist = -1;
  void ReadSettlementConstants();
  // "NOTFOUND" (logged by name) when a key without default is missing.
  const char* CheckSettlementConstants() const;
};
