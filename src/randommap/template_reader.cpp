/*
 * Builds a random map from a settings record: it turns noise layers into heights, places towns,
 * objects and shipyards, and paints the terrain. RunTemplate drives the phases in order, and
 * midway TerrainPhases feeds an XML command file back into the same object, whose element
 * callbacks go through Command. Commands share the named Layers, the Symbols of the conditionals,
 * the height layer and the rule tables. Object and tree rules are collected at start tags and take
 * effect at end tags. Random choices draw from one shared generator, so the order of the draws is
 * part of the result.
 */
#include "randommap/template_reader.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/object.h"
#include "foundation/random.h"
#include "foundation/xml_reader.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/setup_records.h"
#include "game/view/decor_types.h"
#include "randommap/influence.h"
#include "randommap/noise_layer.h"
#include "randommap/random_map_phases.h"
#include "randommap/rm_util.h"
#include "randommap/rnd_map.h"
#include "randommap/terrain_finish.h"

namespace {

bool Is(const XmlElement* e, const char* name) { return strcasecmp(e->name, name) == 0; }

std::string Text(const XmlElement* e, const char* name) {
  std::string v;
  RmAttrText(e, name, &v);
  return v;
}

// The default comes back whenever RmAttrInt leaves v untouched; Float works the same way.
int64_t Int(const XmlElement* e, const char* name, int64_t def) {
  int64_t v = def;
  RmAttrInt(e, name, &v);
  return v;
}

float Float(const XmlElement* e, const char* name, float def) {
  float v = def;
  RmAttrFloat(e, name, &v);
  return v;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

TemplateReader::TemplateReader(CZNMap* map, TZNRandomMapSettings* settings, CRandomBase* generator)
    : Map(map), Bitmaps(generator), Settings(settings), GameObjRules(kMaxGameObjRules), rng(generator) {
  // The rectangle's bounds are inclusive, hence the + 1: left 0 and right 16383 give 16384. The
  // longer side counts, so the square layers cover the whole map.
  MapExtent = std::max(map->rect.right - map->rect.left, map->rect.bottom - map->rect.top) + 1;
  // A symbol is defined when its switch is off, so an ifdef on it runs its block only while the
  // switch is 0.
  for (int32_t i = 0; i < TZNRandomMapSettings::kSwitchCount; ++i)
    if (settings->switches[i] == 0) Symbols.insert(TZNRandomMapSettings::kSwitchSymbols[i]);
  ZNGrid64x4& types = map->terrain->types;
  for (uint32_t y = 0; y < types.CellsY(); ++y)
    for (uint32_t x = 0; x < types.CellsX(); ++x) types.Set(x, y, kTerrainUnassigned);
  ReadSettlementConstants();
}

void TemplateReader::ReadSettlementConstants() {
  RndMap = std::make_unique<CZNRndMap>();
  auto read = [](const char* key, int32_t* out) {
    int32_t v = 0;
    // GetInt returns 0 on success. On failure the member keeps its initial value, which is how
    // CheckSettlementConstants recognises a missing key by its -1.
    if (g_constIni && !g_constIni->GetInt("RandomMap", key, &v)) *out = v;
  };
  read("pxBaseVillageDist", &BaseVillageDist);
  read("pxVillageDistAdd", &VillageDistAdd);
  read("TeleportMinDist", &TeleportMinDist);
}

const char* TemplateReader::CheckSettlementConstants() const {
  // Only the first missing key is reported. VillageDistAdd isn't tested because it has a usable
  // default.
  const char* missing = BaseVillageDist < 0 ? "pxBaseVillageDist" : (TeleportMinDist < 0 ? "TeleportMinDist" : nullptr);
  if (!missing) return nullptr;
  GetLog()->Write("Random map: [RandomMap] %s is missing from the constants\n", missing);
  return ERR_NOTFOUND;
}

TemplateReader::~TemplateReader() {
  // Entries may be null after del-perlin, which delete accepts. ActiveObjGrid only points at
  // HeightGrid and must not be deleted as well.
  for (auto& entry : Layers) delete entry.second;
  delete HeightGrid;
}

int32_t TemplateReader::CountPlayerSlots() const {
  int32_t n = 0;
  for (int8_t t : Settings->teams) n += t != -1;
  return n;
}

// Gives 0 to n - 1. For n of 1 or less it returns 0 without a draw, so such a call doesn't advance
// the generator.
int32_t TemplateReader::RandomBelow(int32_t n) { return n <= 1 ? 0 : rng->Range(0, n - 1); }

// Null means either an id that was never stored or one whose layer was deleted, since del-perlin
// keeps the key.
NoiseLayer* TemplateReader::FindLayer(const std::string& id) const {
  auto it = Layers.find(id);
  return it == Layers.end() ? nullptr : it->second;
}

// Takes ownership of layer. Storing the pointer already held under id must not free it, hence the
// comparison.
void TemplateReader::StoreLayer(const std::string& id, NoiseLayer* layer) {
  NoiseLayer*& slot = Layers[id];
  if (slot != layer) delete slot;
  slot = layer;
}

int32_t TemplateReader::OnElementStart(CXmlReader*, XmlElement* element) {
  const char* err = Command(element);
  // A later success doesn't clear the error, so the last failure stays readable after the whole
  // file is read.
  if (err) lastCommandError = err;
  return err ? 1 : 0;
}

int32_t TemplateReader::OnElementEnd(CXmlReader*, XmlElement* e) {
  // Handled before the Skipping test, because otherwise a skipped block could never end.
  if (Is(e, "ifdef") || Is(e, "ifndef")) {
    Skipping = false;
    return 0;
  }
  if (Skipping) return 0;
  // Runs at the end tag because the GameObj children have filled the rule table only by then.
  if (Is(e, "PlaceGameObjects")) {
    if (GameObjRuleCount > 0 && HeightGrid) {
      RunPlaceGameObjects(this, HeightGrid);
      RmTrace("%s took\n", "PlaceGameObjects");
    }
  } else if (Is(e, "TreeGroup")) {
    // The group becomes permanent only here, and only with at least one subgroup. Otherwise the
    // count stays and the next TreeGroup overwrites the same entry.
    if (m_treeGroupOpen && TreeGroupRules[TreeGroupCount].subGroupCount > 0) ++TreeGroupCount;
    m_treeGroupOpen = false;
  }
  return 0;
}

const char* TemplateReader::ReadCommandFile(const char* path) {
  CXmlReader reader(this, CMemAllocator::Get());
  return reader.LoadFile(path, 2048);
}

const char* TemplateReader::Command(XmlElement* e) {
  if (Skipping) return nullptr;
  if (Is(e, "ifdef") || Is(e, "ifndef")) {
    const std::string id = Text(e, "id");
    // Skips when "defined" equals "is ifndef": an ifdef with an unknown symbol (false == false) or
    // an ifndef with a known one (true == true). An element without an id never skips.
    if (!id.empty() && (Symbols.count(id) != 0) == Is(e, "ifndef")) Skipping = true;
    return nullptr;
  }
  if (Is(e, "define") || Is(e, "undef")) {
    const std::string id = Text(e, "id");
    if (id.empty()) return nullptr;
    if (Is(e, "define")) Symbols.insert(id);
    else Symbols.erase(id);
    return nullptr;
  }
  if (Is(e, "new-perlin")) return NewPerlin(e);
  // The key stays with a null layer, so later commands on this id fail as unknown. Deleting an
  // unknown id is not an error.
  if (Is(e, "del-perlin")) {
    auto it = Layers.find(Text(e, "id"));
    if (it != Layers.end()) {
      delete it->second;
      it->second = nullptr;
    }
    return nullptr;
  }
  if (Is(e, "apply-mountains")) {
    ridgesDrawn = ApplyMountains(Map, rng, Bitmaps.ridges, RidgeKeepClearPoints(Map, RaceSlots));
    return nullptr;
  }
  if (Is(e, "copy-perlin")) {
    const std::string id = Text(e, "id"), from = Text(e, "from");
    NoiseLayer* src = FindLayer(from);
    if (!src) return ERR_UNKNOWN;
    if (id == from) return nullptr;  // a copy onto itself changes nothing
    // Frees the old target before the copy is made. The test for equal ids must come first, or src
    // would be freed before CopyFrom reads it.
    StoreLayer(id, nullptr);
    NoiseLayer* copy = NoiseLayer::Create(src->size);
    if (!copy) return ERR_ALLOCFAIL;
    copy->CopyFrom(*src);
    StoreLayer(id, copy);
    return nullptr;
  }
  if (Is(e, "cut-perlin")) return CutPerlin(e);
  if (Is(e, "add-perlin") || Is(e, "mul-perlin") || Is(e, "combine-perlin")) {
    NoiseLayer* a = FindLayer(Text(e, "src1"));
    NoiseLayer* b = FindLayer(Text(e, "src2"));
    NoiseLayer* c = Is(e, "combine-perlin") ? FindLayer(Text(e, "coef")) : nullptr;
    // The loop below reads all layers with one cell index, so their sizes must agree.
    if (!a || !b || b->size != a->size) return ERR_UNKNOWN;
    if (Is(e, "combine-perlin") && (!c || c->size != a->size)) return ERR_UNKNOWN;
    NoiseLayer* out = NoiseLayer::Create(a->size);
    if (!out) return ERR_ALLOCFAIL;
    // For add-perlin coef is a number: 0.25 with cells 0.8 and 0.4 gives 0.2 + 0.3 = 0.5. For
    // combine-perlin the same attribute names a layer that holds a weight per cell, and this
    // number goes unused.
    const float coef = Float(e, "coef", 0.5f);
    for (int32_t i = 0; i < a->Cells(); ++i) {
      if (Is(e, "add-perlin")) out->data[i] = coef * a->data[i] + (1.0f - coef) * b->data[i];
      else if (Is(e, "mul-perlin")) out->data[i] = a->data[i] * b->data[i];
      else out->data[i] = c->data[i] * a->data[i] + (1.0f - c->data[i]) * b->data[i];
    }
    if (Int(e, "norm", 0)) out->Normalize();
    // Stored only after the loop, so id may name one of the sources: its old layer is freed once
    // it has been read.
    StoreLayer(Text(e, "id"), out);
    return nullptr;
  }
  if (Is(e, "scale-perlin")) {
    NoiseLayer* l = FindLayer(Text(e, "id"));
    if (!l) return ERR_UNKNOWN;
    if (Int(e, "norm", 0)) l->Normalize();
    l->ScaleRange(Float(e, "bottom", 0), Float(e, "top", 1));
    return nullptr;
  }
  if (Is(e, "invert-perlin")) {
    NoiseLayer* l = FindLayer(Text(e, "id"));
    if (!l) return ERR_UNKNOWN;
    l->Invert();
    return nullptr;
  }
  if (Is(e, "water-level")) {
    // Without a height the current level stays.
    WaterLevel = Float(e, "height", WaterLevel);
    return nullptr;
  }
  if (Is(e, "levelize-perlin")) {
    NoiseLayer* l = FindLayer(Text(e, "id"));
    if (!l) return ERR_UNKNOWN;
    l->Levelize(Clamp32(Int(e, "levels", 5)));
    return nullptr;
  }
  if (Is(e, "blur-perlin")) {
    NoiseLayer* src = FindLayer(Text(e, "src"));
    if (!src) return ERR_UNKNOWN;
    NoiseLayer* out = NoiseLayer::Create(src->size);
    if (!out) return ERR_ALLOCFAIL;
    out->BlurFrom(*src, std::clamp<int32_t>(Clamp32(Int(e, "MatSize", 3)), 0, 4096));
    StoreLayer(Text(e, "id"), out);
    RmTrace("%s took\n", "blur-perlin");
    return nullptr;
  }
  if (Is(e, "Window")) {
    const int64_t mapsize = Int(e, "mapsize", -1), players = Int(e, "players", -1), size = Int(e, "size", -1);
    if (mapsize <= 0 || players <= 0 || size <= 0) return ERR_BADPARAMS;
    // A file can list one Window per map size and player count; only a matching one sets the size,
    // and the last match wins.
    if (mapsize == Settings->mapsize && players == CountPlayerSlots()) WindowSize = Clamp32(size);
    return nullptr;
  }
  if (Is(e, "PlaceGameObjects")) {
    // Starts a fresh rule list, so rules of an earlier block don't run again.
    GameObjRuleCount = 0;
    ActiveObjGrid = nullptr;
    const int64_t mapsize = Int(e, "mapsize", 0);
    // For another map size the grid stays null. GameObj then ignores its elements, and the end tag
    // finds no rules to run.
    if (e->attributeCount == 0 || mapsize == 0 || mapsize == Settings->mapsize) ActiveObjGrid = HeightGrid;
    return nullptr;
  }
  if (Is(e, "GameObj")) return GameObj(e);
  if (Is(e, "PlaceTrees")) {
    NoiseLayer* l = FindLayer(Text(e, "perlin-id"));
    if (!l) return ERR_UNKNOWN;
    PlaceTrees(this, l, Float(e, "thres", 0.7f), Float(e, "dens", 0.1f), Clamp32(Int(e, "inf-max", 25)),
               Clamp32(Int(e, "r1", 3)), Clamp32(Int(e, "r2", 6)));
    RmTrace("%s took\n", "PlaceTrees");
    return nullptr;
  }
  if (Is(e, "TreeGroup")) return TreeGroup(e);
  if (Is(e, "TreeSubGrp")) return TreeSubGroup(e);
  if (Is(e, "PlaceDecors")) return PlaceDecors(e);
  if (Is(e, "TestPlace")) {
    NoiseLayer* l = FindLayer(Text(e, "perlin-id"));
    if (!l) return ERR_UNKNOWN;
    return TestPlace(this, l, Clamp32(Int(e, "id", 0)), Clamp32(Int(e, "x", -1)), Clamp32(Int(e, "y", -1)),
                     Clamp32(Int(e, "player", 1)));
  }
  // Unknown elements are no error, so pure container elements pass through here.
  return nullptr;
}

const char* TemplateReader::NewPerlin(XmlElement* e) {
  const int32_t bits = std::clamp<int32_t>(Clamp32(Int(e, "cell-bits", 5)), 0, 8);
  // One cell spans 2^bits map units: extent 16384 with 5 bits gives (16383 >> 5) + 1 = 512 cells
  // per side.
  const int64_t cells = (static_cast<int64_t>(static_cast<uint32_t>(MapExtent - 1) >> bits)) + 1;
  if (cells > NoiseLayer::kMaxSize) return ERR_ALLOCFAIL;
  NoiseLayer* layer = NoiseLayer::Create(static_cast<int32_t>(cells));
  if (!layer) return ERR_ALLOCFAIL;
  const int32_t L = layer->Log2Size;
  const int64_t major = Int(e, "first-major-oct", -1), minor = Int(e, "first-minor-oct", -1);
  const float persistence = Float(e, "persistence", 0);
  int64_t count = Int(e, "oct-count", 0);
  if (major >= 0) {
    // Keeps the range from running past L: with L 9, a first octave of 7 and a count of 4, two
    // octaves remain.
    count = std::min<int64_t>(count, L - major);
    layer->SetOctaveRange(Clamp32(major), Clamp32(count), persistence);
  }
  if (minor >= 0) {
    // Counts octaves back from the fine end: L 9, minor 2 and count 3 start at 9 - 2 - 3 + 1 = 5.
    // If both attributes are given, this range replaces the major one.
    const int64_t m = std::min<int64_t>(minor, L);
    count = std::min<int64_t>(count, L - m + 1);
    layer->SetOctaveRange(Clamp32(L - m - count + 1), Clamp32(count), persistence);
  }
  int64_t seed = Int(e, "seed", 0);
  // Only a missing or zero seed takes a draw; a fixed seed leaves the shared sequence as it was.
  if (seed == 0) seed = rng->Range(0, 999999);
  if (const char* err = layer->Generate(static_cast<uint32_t>(seed))) {
    // The layer isn't in Layers yet, so nothing else would free it.
    delete layer;
    return err;
  }
  layer->Normalize();
  StoreLayer(Text(e, "id"), layer);
  RmTrace("%s took\n", "new-perlin");
  return nullptr;
}

const char* TemplateReader::CutPerlin(XmlElement* e) {
  NoiseLayer* l = FindLayer(Text(e, "id"));
  if (!l) return ERR_UNKNOWN;
  const float low = Float(e, "low-surface", 0), high = Float(e, "high-surface", 1);
  float below = Float(e, "below", 0), above = Float(e, "above", 1);
  // The surface shares can only tighten the fixed limits. A low-surface of 0.3 raises below to at
  // least Quantile(0.3), and a high-surface of 0.25 lowers above to at most Quantile(0.75).
  if (low > 0) below = std::max(below, l->Quantile(low));
  if (high < 1) above = std::min(above, l->Quantile(1.0f - high));
  if (Int(e, "norm", 0)) l->RampCut(below, above);
  else l->Clamp(below, above);
  return nullptr;
}

const char* TemplateReader::GameObj(XmlElement* e) {
  if (!ActiveObjGrid) return nullptr;
  if (GameObjRuleCount >= kMaxGameObjRules) return ERR_UNKNOWN;
  GameObjRule& r = GameObjRules[GameObjRuleCount];
  // Entries are reused after each PlaceGameObjects, so the counters and placed points of the
  // former rule must be cleared.
  r = GameObjRule();
  r.Class = Text(e, "class");
  r.SetName = Text(e, "SetName");
  r.InfMax = Clamp32(Int(e, "inf-max", 10));
  r.Inf = Clamp32(Int(e, "inf", 20));
  r.Fade = Clamp32(Int(e, "fade", 1));
  r.Benefit = Clamp32(Int(e, "benefit", 0));
  r.Rescue = Clamp32(Int(e, "rescue", 0));
  r.MinDist = Clamp32(Int(e, "mindist", 1500));
  r.MinGroup = Clamp32(Int(e, "mingroup", 1));
  r.MaxGroup = Clamp32(Int(e, "maxgroup", 1));
  r.GroupDist = Clamp32(Int(e, "groupdist", 64));
  // The marker text survives when the attribute is absent, and then the script class decides. An
  // unknown class or an unset property counts as land.
  std::string water = "<unknown>";
  RmAttrText(e, "water", &water);
  if (water == "<unknown>") {
    CZNScriptClass* cls = g_scRegistry ? g_scRegistry->FindClass(r.Class.c_str()) : nullptr;
    const int32_t water = cls ? cls->GetInt(kClassPropWaterUnit) : 0;
    r.Water = water != 0 && water != CZNScriptClass::kUnsetInt;
  } else {
    r.Water = water == "1" || water == "yes" || water == "true" || water == "water";
  }
  const int64_t lo = Int(e, "min", -1), hi = Int(e, "max", -1);
  int64_t minCount = 0, maxCount = 0;
  // Per-player counts apply only when both min and max are absent or negative. Four players with
  // minperplayer 2 and no maxperplayer give a = 8 and b = -4, so both counts become 8.
  if (lo < 0 && hi < 0) {
    const int64_t n = CountPlayerSlots();
    const int64_t a = n * Int(e, "minperplayer", -1), b = n * Int(e, "maxperplayer", -1);
    minCount = a >= 1 ? a : 0;
    maxCount = std::max(minCount, b);
  } else {
    minCount = lo >= 1 ? lo : 0;
    maxCount = std::max(minCount, hi);
  }
  // The clamp also keeps the 64-bit products within the 32-bit fields.
  r.MinCount = static_cast<int32_t>(std::clamp<int64_t>(minCount, 0, 100000));
  r.MaxCount = static_cast<int32_t>(std::clamp<int64_t>(maxCount, 0, 100000));
  ++GameObjRuleCount;
  return nullptr;
}

const char* TemplateReader::TreeGroup(XmlElement* e) {
  // Closed first, so that the subgroups of a group that is rejected or has weight 0 aren't added
  // to an earlier one.
  m_treeGroupOpen = false;
  const int64_t weight = Int(e, "weight", 100);
  if (weight == 0) return nullptr;
  if (TreeGroupCount >= kMaxTreeGroups) return ERR_UNKNOWN;
  const std::string name = Text(e, "name");
  int32_t type = -1;
  // A name can cover several decor types; the lowest index stands for the group and serves as its
  // key in the duplicate test below.
  for (int32_t i = 0; i < 256 && type < 0; ++i)
    if (g_decorTypes.groups[i] == name) type = i;
  if (type < 0) return ERR_UNKNOWN;
  for (uint16_t g = 0; g < TreeGroupCount; ++g)
    if (TreeGroupRules[g].type == type) return ERR_UNKNOWN;
  TreeGroupRule& r = TreeGroupRules[TreeGroupCount];
  r.type = static_cast<uint16_t>(type);
  r.weight = static_cast<uint16_t>(weight);
  // Subgroups are appended while their group is open, so each group owns a contiguous run starting
  // here.
  r.firstSubGroup = TreeSubGroupCount;
  r.subGroupCount = 0;
  r.placed = 0;
  m_treeGroupOpen = true;
  return nullptr;
}

const char* TemplateReader::TreeSubGroup(XmlElement* e) {
  const int64_t weight = Int(e, "weight", 100);
  if (weight == 0) return nullptr;
  const std::string name = Text(e, "name");
  int32_t type = -1;
  for (int32_t i = 0; i < 256 && type < 0; ++i)
    if (g_decorTypes.subgroups[i] == name) type = i;
  if (type < 0) return ERR_UNKNOWN;
  for (uint16_t g = 0; g < TreeSubGroupCount; ++g)
    if (TreeSubGroupRules[g].type == type) return ERR_UNKNOWN;
  // The name and duplicate checks above come first, so they can report an error even when the
  // parent group is closed.
  if (!e->parent || !Is(e->parent, "TreeGroup") || !m_treeGroupOpen) return nullptr;
  if (TreeSubGroupCount >= kMaxTreeGroups) return ERR_UNKNOWN;
  int32_t entries = 0;
  for (int32_t i = 0; i < 256; ++i)
    if (g_decorTypes.subgroups[i] == name) ++entries;
  // Counted before anything is written, so a subgroup is stored whole or not at all: 250 types
  // held plus 7 new ones exceed 256 and are refused.
  if (TreeTypeCount + entries > kMaxTreeTypes) return ERR_UNKNOWN;
  TreeSubGroupRule& r = TreeSubGroupRules[TreeSubGroupCount];
  r.type = static_cast<uint16_t>(type);
  r.weight = static_cast<uint16_t>(weight);
  // The subgroup's types are the slice of TreeTypeList from firstEntry, entryCount long.
  r.firstEntry = TreeTypeCount;
  r.placed = 0;
  for (int32_t i = 0; i < 256; ++i)
    if (g_decorTypes.subgroups[i] == name) TreeTypeList[TreeTypeCount++] = static_cast<uint16_t>(i);
  r.entryCount = static_cast<uint16_t>(entries);
  if (entries >= 1) {
    ++TreeGroupRules[TreeGroupCount].subGroupCount;
    ++TreeSubGroupCount;
  }
  return nullptr;
}

const char* TemplateReader::PlaceDecors(XmlElement* e) {
  const std::string group = Text(e, "group");
  std::vector<int32_t> candidates;
  for (int32_t i = 0; i < 256; ++i)
    if (!group.empty() && g_decorTypes.groups[i] == group) candidates.push_back(i);
  // A group name that matches nothing places no decor and is not an error.
  if (candidates.empty()) return nullptr;
  const int64_t max = Int(e, "max", 500), tries = Int(e, "tries", 10000), infMax = Int(e, "inf-max", 255);
  const int32_t W = static_cast<int32_t>(Map->terrain->heights.width);
  const int32_t H = static_cast<int32_t>(Map->terrain->heights.height);
  int64_t placed = 0, spent = 0;
  // The limit on tries ends the loop even when the map has no room for max decors.
  while (placed < max && spent < tries) {
    ++spent;
    // Picks multiples of 64 and leaves out the outermost step on each side: a width of 16384 gives
    // 1 to 254, so x runs from 64 to 16256.
    int32_t x = (RandomBelow(W / 64 - 2) + 1) * 64;
    int32_t y = (RandomBelow(H / 64 - 2) + 1) * 64;
    // DescendInfluence may move the point. When it fails, the try is spent but no type is drawn.
    if (!DescendInfluence(this, &x, &y, Clamp32(infMax))) continue;
    const int32_t type = candidates[static_cast<size_t>(RandomBelow(static_cast<int32_t>(candidates.size())))];
    Map->decor.SetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(type));
    ++placed;
  }
  decorsPlaced += static_cast<int32_t>(placed);
  RmTrace("Decors placed: %d\n", static_cast<int32_t>(placed));
  RmTrace("%s took\n", "PlaceDecors");
  return nullptr;
}

const char* TemplateReader::RunTemplate() {
  ResetTerrainSummary();
  std::string lower = Settings->templ;
  for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  // The comparison ignores case and needs only part of the path. Such a template gets a flat map
  // and skips all later phases.
  if (lower.find("empty.rm.xml") != std::string::npos) {
    MakeFlatMap(Map);
    return nullptr;
  }
  if (const char* err = ReadTerrainConstants(this)) return err;
  WaterLevel = 0.1f;
  NoiseLayer* base = NoiseLayer::Create(MapExtent >> 5);
  if (!base) return ERR_ALLOCFAIL;
  const char* err = Bitmaps.ReadTemplate(Settings->templ);
  // From here errors are passed along instead of returned, so that base is freed in one place.
  // Each phase runs only if those before it succeeded.
  if (!err) err = CheckSettlementConstants();
  if (!err) err = Bitmaps.Generate(MapExtent, Settings->teams, base);
  if (!err) err = TerrainPhases(base);
  delete base;
  return err;
}

// Changes base in place but leaves it to the caller to free.
const char* TemplateReader::TerrainPhases(NoiseLayer* base) {
  base->MultiplyBy(0.75f);
  base->SmoothInPlace(3);
  base->SmoothInPlace(3);
  delete HeightGrid;
  HeightGrid = NoiseLayer::Create(MapExtent >> 5);
  if (!HeightGrid) return ERR_ALLOCFAIL;
  // At extent 16384 the layer has 512 cells per side, so Log2Size is 9 and the three octaves start
  // at 3.
  HeightGrid->SetOctaveRange(HeightGrid->Log2Size - 6, 3, 0.75f);
  // The seed comes from the shared generator, so a draw added or removed before this point changes
  // everything generated after it.
  if (const char* err = HeightGrid->Generate(static_cast<uint32_t>(rng->Range(0, 0xFFFE)))) return err;
  HeightGrid->Normalize();
  HeightGrid->LevelizeStep(0.2f);
  // Both layers are created with MapExtent >> 5 cells, so one index fits both. Heights stay low
  // wherever base is low.
  for (int32_t i = 0; i < HeightGrid->Cells(); ++i) HeightGrid->data[i] *= base->data[i];
  HeightGrid->Normalize();
  if (const char* err = PlaceTownsAndVillages(this)) return err;
  for (int32_t s = 0; s < 8; ++s) {
    const RaceSlot& slot = RaceSlots[s];
    if (slot.player == -1) continue;
    RaiseRoad(HeightGrid, Map, slot.townX, slot.townY, slot.villageX, slot.villageY, WaterLevel, 4);
    // Slots count from 0, but the imported objects get player numbers 1 to 8.
    if (const char* err = ImportMapObjects(this, slot.villageTemplate, slot.villageX, slot.villageY, s + 1)) return err;
    if (const char* err = ImportMapObjects(this, slot.townTemplate, slot.townX, slot.townY, s + 1)) return err;
  }
  if (const char* err = BuildInfluenceMap(this, HeightGrid)) return err;
  // The command file works on HeightGrid, so it must run before the grid is smoothed again and
  // written to the map.
  if (const char* err = ReadCommandFile("data/randommap/placeobjects.xml")) return err;
  HeightGrid->SmoothInPlace(2);
  WriteHeights(HeightGrid, Map);
  RecomputeLight(Map);
  ridgesDrawn = ApplyMountains(Map, rng, Bitmaps.ridges, RidgeKeepClearPoints(Map, RaceSlots));
  NoiseLayer* detail = NoiseLayer::Create(MapExtent >> 5);
  if (!detail) return ERR_ALLOCFAIL;
  detail->SetOctaveRange(detail->Log2Size - 4, 4, 0.75f);
  const char* err = detail->Generate(static_cast<uint32_t>(rng->Range(0, 0xFFFE)));
  if (!err) {
    detail->Normalize();
    // Mixes some height into the paint noise: detail 0.5 and height 1.0 give 0.4 + 0.2 = 0.6. The
    // extra smoothing of HeightGrid below comes after this, so it affects only the deep water.
    for (int32_t i = 0; i < detail->Cells(); ++i) detail->data[i] = 0.8f * detail->data[i] + 0.2f * HeightGrid->data[i];
    detail->Normalize();
    HeightGrid->SmoothInPlace(3);
    PaintTerrainByHeight(Map, HeightGrid, kTerrainDeepWater, 1, 0.0f, 0.05f, true);
    PaintTerrainByNoise(Map, detail, 0.0f, 1.0f, rng);
    // Both borders grow out from deep water, so it has to be painted first.
    SpreadTerrainBorder(Map, kTerrainBeach, kTerrainDeepWater, 1);
    SpreadTerrainBorder(Map, kTerrainShallow, kTerrainDeepWater, 2);
    // Placed last, on finished terrain. An error is kept in err, so detail is still freed.
    if (!Settings->switches[TZNRandomMapSettings::kNoShipyards]) err = PlaceShipyards(this);
  }
  delete detail;
  return err;
}
