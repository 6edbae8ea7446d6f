/*
 * Reads a library of settlement templates and stamps them onto a map, both during generation and
 * on a finished map. The XML reader calls OnElementStart, which fills the records and one shared
 * object list where each record owns a consecutive run. ImportSettlements then recentres new
 * records, so that object positions become offsets from the stamping point. ImportMapObjects
 * levels a noise layer through a weight buffer, while PlaceSettlement edits the map's real heights
 * through buffers that SnapshotHeights fills first. The functions at the end pass the generator's
 * state on to these methods.
 */
#include "randommap/rnd_map.h"

#include <strings.h>

#include <algorithm>

#include "foundation/call_context.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/geometry.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/object.h"
#include "foundation/random.h"
#include "foundation/xml_reader.h"
#include "game/map/height_edit.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/building.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/view/entity.h"
#include "game/view/fog.h"
#include "game/view/object_visuals.h"
#include "game/view/passability.h"
#include "game/view/view.h"
#include "randommap/noise_layer.h"
#include "randommap/random_map_phases.h"
#include "randommap/rm_util.h"
#include "randommap/template_reader.h"

namespace {

// Marks a cell for which the library has no ground. LibraryType also answers it for points outside
// the library's grid.
constexpr uint32_t kNoType = 15;
constexpr uint32_t kShallow = 12;
// Templates with a side of 16384 units or more are refused with ERR_BUFFERTOOSMALL before anything
// is stamped.
constexpr int32_t kMaxTemplateSide = 0x4000;
// PickSettlementRecord draws among the first 64 matches at most; later ones in the library are
// never chosen.
constexpr int32_t kPickLimit = 64;

int32_t IntAttr(const XmlElement* e, const char* name, int32_t def) {
  int64_t v = def;
  // An absent attribute gives the default, but one without digits gives 0. The clamp is needed
  // because RmAttrInt can return values of up to twelve digits.
  if (!RmAttrInt(e, name, &v)) return def;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

std::string TextAttr(const XmlElement* e, const char* name) {
  std::string v;
  RmAttrText(e, name, &v);
  return v;
}

// The selection radius that keeps an object off the map's edge.
int32_t EdgeRadius(const CZNScriptClass* cls) {
  // A class with no usable radius still keeps 30 units from the edge.
  const int32_t r = cls->GetInt(kClassPropSelectionRadius);
  return r < 1 ? 30 : r;
}

// The ground an object of the class takes at (x, y): its entity's
// footprint, or, for an entity drawn without one, the square of the class's
// "radius"; empty when it has neither.
TRect ObjectBox(CZNScriptClass* cls, int32_t x, int32_t y) {
  CZNEntity* entity = cls ? cls->GetEntity() : nullptr;
  if (entity) {
    const TRect f = FootprintMapRect(entity, x, y);
    if (!f.IsEmpty()) return f;
  }
  // The radius counts only for a class that has an entity, and the unset marker must be ruled out
  // because it would otherwise pass for a size. Callers test the result with IsEmpty before using
  // it.
  const int32_t r = cls ? cls->GetInt(kClassPropRadius) : 0;
  if (entity && r > 0 && r != CZNScriptClass::kUnsetInt) return TRect{x - r, y - r, x + r, y + r};
  return TRect{0, 0, -1, -1};
}

// Floor division by 32 (cells of the height layer and the weight buffer).
int32_t Cell32(int32_t v) { return v >> 5; }

// The settlement point kept on the template's 128-unit lattice, then moved
// so that the template's box stays inside the map.
void ClampToMap(const CZNMap* map, int32_t w, int32_t h, int32_t* x, int32_t* y) {
  // Keeps one spare unit on each side. For a width of 1000 on a map 8192 wide, x stays between 501
  // and 7690. The far edge is applied last, so it wins when the template is larger than the map.
  const int32_t w2 = w / 2, h2 = h / 2;
  if (*x < w2 + 1) *x = w2 + 1;
  if (*x + w2 + 1 >= map->Width()) *x = map->Width() - w2 - 2;
  if (*y < h2 + 1) *y = h2 + 1;
  if (*y + h2 + 1 >= map->Height()) *y = map->Height() - h2 - 2;
}

// Both boxes must hold something: uniting with the empty box {0, 0, -1, -1} would stretch the
// result towards the map's origin. Callers therefore start from a point or skip empty boxes.
void Unite(TRect* box, const TRect& r) {
  box->left = std::min(box->left, r.left);
  box->top = std::min(box->top, r.top);
  box->right = std::max(box->right, r.right);
  box->bottom = std::max(box->bottom, r.bottom);
}

TRect Widened(const TRect& r, int32_t by) { return TRect{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// The map object of a new instance, or null (the instance is deleted).
CZNScriptObj* MakeObject(const std::string& cls) {
  CZNScriptable* made = nullptr;
  // CreateInstance returns an error name, so a non-null result means failure. An instance that is
  // no map object, or whose class has no entity, is refused as well.
  if (!g_scRegistry || g_scRegistry->CreateInstance(cls.c_str(), &made) || !made) return nullptr;
  CZNScriptObj* obj = KindOf<CZNScriptObj>(made);
  if (!obj || !obj->GetScriptClass() || !obj->GetScriptClass()->GetEntity()) {
    // A map object is disposed of through its own Delete, anything else by plain delete.
    if (obj) obj->Delete();
    else delete made;
    return nullptr;
  }
  return obj;
}

// A new settlement of the next free number; its number, or -1.
int32_t NewSettlement(CZNMap* map, int32_t player, const std::string& firstClass, int32_t maxpop) {
  // The class may be null when the first building's name is empty or unknown. A result of -1 does
  // not stop the callers; they then leave the buildings without a settlement.
  const int32_t id = CZNSettlement::FirstFreeIndex(map);
  CZNScriptClass* cls = g_scRegistry ? g_scRegistry->FindClass(firstClass.c_str()) : nullptr;
  return map->GetSettlement(id, player, cls, maxpop) ? id : -1;
}

}  // namespace

// Here s is the distance from the centre counted as dx + dy. With radius 34, distances up to 29
// give 255, 30 and 31 give 192, 32 and 33 give 128, 34 gives 64 and anything further gives 0, so
// the levelled ground fades into its surroundings.
uint8_t SettlementWeight(int32_t s, int32_t radius) {
  if (s < radius - 4) return 255;
  if (s < radius - 2) return 192;
  if (s < radius) return 128;
  if (s == radius) return 64;
  return 0;
}

CZNRndMap::CZNRndMap() : weights(static_cast<size_t>(kBufferSide) * kBufferSide, 0) {}

CZNRndMap::~CZNRndMap() = default;

// Returns 0 for every element, so unknown ones are passed over. An object belongs to the
// settlement read last, which is why only a direct child of a settlement element is taken.
int32_t CZNRndMap::OnElementStart(CXmlReader*, XmlElement* e) {
  if (strcasecmp(e->name, "settlement") == 0) {
    SettlementRecord r;
    r.name = TextAttr(e, "name");
    r.type = IntAttr(e, "type", 0);
    r.population = IntAttr(e, "population", -1);
    r.maxunits = IntAttr(e, "maxunits", -1);
    r.maxfood = IntAttr(e, "maxfood", -1);
    r.maxgold = IntAttr(e, "maxgold", -1);
    r.food = IntAttr(e, "food", -1);
    r.gold = IntAttr(e, "gold", -1);
    r.maxpopulation = IntAttr(e, "maxpopulation", -1);
    r.icon = TextAttr(e, "icon");
    r.classoffirstbuilding = TextAttr(e, "classoffirstbuilding");
    // The run of this record begins where the list ends now. It stays consecutive because objects
    // are only appended, and only to the newest record.
    r.firstObject = static_cast<int32_t>(objects.size());
    records.push_back(r);
    return 0;
  }
  if (strcasecmp(e->name, "scriptobj") == 0) {
    if (!e->parent || strcasecmp(e->parent->name, "settlement") != 0 || records.empty()) return 0;
    int64_t x = 0, y = 0;
    // An object without a position could stand nowhere in particular.
    if (!RmAttrInt(e, "x", &x) || !RmAttrInt(e, "y", &y)) return 0;
    TemplateObject o;
    o.className = TextAttr(e, "class");
    // Limited to 2^24 either way, so that adding map positions and box sizes later stays far
    // inside 32 bits.
    o.x = static_cast<int32_t>(std::clamp<int64_t>(x, -0x1000000, 0x1000000));
    o.y = static_cast<int32_t>(std::clamp<int64_t>(y, -0x1000000, 0x1000000));
    objects.push_back(o);
    ++records.back().objectCount;
  }
  return 0;
}

// Adds to what the library already holds, so it can be called for several files. The result speaks
// only for the object file: a terrain file that does not open or read leaves the earlier terrain
// in place without an error.
const char* CZNRndMap::ImportSettlements(const char* objectFile, const char* terrainFile) {
  CallContextScope scope((std::string("RndMap.ImportSettlements ") + (objectFile ? objectFile : "") + " " +
                          (terrainFile ? terrainFile : ""))
                             .c_str());
  maxWidth = maxHeight = 0;
  const size_t firstNew = records.size(), objectsBefore = objects.size();
  CXmlReader reader(this, CMemAllocator::Get());
  const char* err = reader.LoadFile(objectFile, 2048);
  if (err) {
    // A file that breaks off adds nothing: half a template would stamp
    // objects far from its centre.
    records.resize(firstNew);
    objects.resize(objectsBefore);
  } else {
    const char* openErr = nullptr;
    if (CFile* file = FileOpen(terrainFile, FILE_MODE_READ, &openErr)) {
      // Read into a scratch grid first, so that a broken file cannot leave the library's terrain
      // half overwritten.
      ZNGrid64x4 scratch;
      if (!scratch.Read(file)) terrain.CopyFrom(scratch);
      delete file;
    }
  }
  CentreRecords(firstNew);
  // The largest box counts every record held, old and new.
  for (const SettlementRecord& r : records) {
    maxWidth = std::max(maxWidth, r.width);
    maxHeight = std::max(maxHeight, r.height);
  }
  return err;
}

void CZNRndMap::CentreRecords(size_t firstNew) {
  for (size_t i = firstNew; i < records.size(); ++i) {
    SettlementRecord& r = records[i];
    // Each record is centred once only, because the step rewrites its objects' positions and a
    // second pass would shift them again. Records without objects have no box and are skipped.
    if (r.centred || r.objectCount < 1) continue;
    r.centred = true;
    TRect box{0, 0, -1, -1};
    bool any = false;
    for (int32_t k = 0; k < r.objectCount; ++k) {
      const TemplateObject& o = objects[static_cast<size_t>(r.firstObject + k)];
      // An unknown class gives an empty box here, so its object does not affect the size but is
      // still moved with the others.
      const TRect f = ObjectBox(g_scRegistry ? g_scRegistry->FindClass(o.className.c_str()) : nullptr, o.x, o.y);
      if (f.IsEmpty()) continue;
      if (!any) box = f;
      else Unite(&box, f);
      any = true;
    }
    // Objects that take no ground at all are centred on their points.
    if (!any) {
      const TemplateObject& first = objects[static_cast<size_t>(r.firstObject)];
      box = TRect{first.x, first.y, first.x, first.y};
      for (int32_t k = 1; k < r.objectCount; ++k) {
        const TemplateObject& o = objects[static_cast<size_t>(r.firstObject + k)];
        Unite(&box, TRect{o.x, o.y, o.x, o.y});
      }
    }
    // The box includes both edges. Objects covering 1000 to 1400 give width 401 and centre 1200,
    // and an object at 1100 is stored as -100. The centre is kept because it is the way back to
    // the library's terrain for this template.
    r.width = box.right - box.left + 1;
    r.height = box.bottom - box.top + 1;
    r.centreX = (box.left + box.right) / 2;
    r.centreY = (box.top + box.bottom) / 2;
    for (int32_t k = 0; k < r.objectCount; ++k) {
      TemplateObject& o = objects[static_cast<size_t>(r.firstObject + k)];
      o.x -= r.centreX;
      o.y -= r.centreY;
    }
  }
}

// Takes a position in the library's own coordinates, which callers get by adding the record's
// centre to an offset from the stamping point.
uint32_t CZNRndMap::LibraryType(int32_t x, int32_t y) const {
  if (!terrain.HasData() || x < 0 || y < 0 || x >= static_cast<int32_t>(terrain.width) ||
      y >= static_cast<int32_t>(terrain.height))
    return kNoType;
  return terrain.GetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

// The prefix is matched with regard to case, and an empty or null one matches every record.
int32_t CZNRndMap::PickSettlementRecord(const char* prefix, CRandomBase* random) const {
  const std::string p = prefix ? prefix : "";
  int32_t found[kPickLimit];
  int32_t count = 0;
  for (size_t i = 0; i < records.size() && count < kPickLimit; ++i)
    if (records[i].name.compare(0, p.size(), p) == 0) found[count++] = static_cast<int32_t>(i);
  if (count == 0) return -1;
  // A single match takes no draw from the generator, so the number of matches decides whether the
  // draws after this one shift. Peers need the same library for that reason.
  return found[count <= 1 ? 0 : random->Range(0, count - 1)];
}

// Marks the ground around one object as a diamond in the weight buffer, whose cell (kCentre,
// kCentre) stands for the stamping point.
void CZNRndMap::StampWeights(const TRect& f, int32_t x, int32_t y) {
  // Offsets in cells of 32 units, widened by 8 cells on each side. An object covering -128 to 127
  // spans cells -12 to 11, that is 24 cells, which gives half 12 and radius 17.
  const int32_t l = Cell32(f.left - x) - 8, t = Cell32(f.top - y) - 8;
  const int32_t r = Cell32(f.right - x) + 8, b = Cell32(f.bottom - y) + 8;
  const int32_t half = std::max(r - l + 1, b - t + 1) / 2;
  const int32_t radius = static_cast<int32_t>(half * 1.42);
  const int32_t cx = (l + r) / 2 + kCentre, cy = (t + b) / 2 + kCentre;
  // Only the cells of the diamond inside the buffer are written: a wide
  // template must not reach past it.
  const int32_t y0 = std::max(cy - radius, 0), y1 = std::min(cy + radius, kBufferSide - 1);
  for (int32_t by = y0; by <= y1; ++by) {
    const int32_t dy = by > cy ? by - cy : cy - by;
    const int32_t reach = radius - dy;
    const int32_t x0 = std::max(cx - reach, 0), x1 = std::min(cx + reach, kBufferSide - 1);
    if (x0 > x1) continue;
    // Grows the region in use row by row, because the next import clears only that region and the
    // levelling visits only that region.
    if (weightsUsed.right < weightsUsed.left) weightsUsed = TRect{x0, by, x1, by};
    else Unite(&weightsUsed, TRect{x0, by, x1, by});
    for (int32_t bx = x0; bx <= x1; ++bx) {
      const int32_t s = dy + (bx > cx ? bx - cx : cx - bx);
      // Overlapping diamonds are combined bit by bit, which can never lower a weight: 255 stays
      // 255, and 128 with 64 gives 192.
      weights[static_cast<size_t>(by) * kBufferSide + static_cast<size_t>(bx)] |= SettlementWeight(s, radius);
    }
  }
}

// Stamps either a library record or a single object of a named class, with a 1-based player. It
// checks first, then creates the objects while collecting weights and height samples, then copies
// the library's ground types and finally levels the layer. Without a layer the levelling is left
// out.
const char* CZNRndMap::ImportMapObjects(CZNMap* map, NoiseLayer* layer, float waterLevel, int32_t index, int32_t x,
                                        int32_t y, int32_t player, CZNScriptObj** lastObject, const char* className,
                                        int32_t* settlementIndex) {
  if (player < 1 || player > 16 || !map) return ERR_BADPARAMS;
  const SettlementRecord* rec = Record(index);
  const bool hasClass = className && *className;
  // Exactly one of record and class name must be given; both or neither is an error.
  if ((rec != nullptr) == hasClass) return ERR_BADPARAMS;
  // A template without objects has no centre to stand on.
  if (rec && rec->objectCount < 1) return ERR_BADPARAMS;
  if (settlementIndex) *settlementIndex = -1;
  int32_t settlement = -1;
  if (rec) {
    if (rec->width >= kMaxTemplateSide || rec->height >= kMaxTemplateSide) return ERR_BUFFERTOOSMALL;
    // Makes the distance between x and the library's centre a multiple of 128, so library cells
    // fall exactly on map cells unless ClampToMap moves the point. With x 1000 and centre 300 the
    // result is 896 + 44 = 940, and 940 - 300 is 5 x 128.
    x = x / 128 * 128 + rec->centreX % 128;
    y = y / 128 * 128 + rec->centreY % 128;
    ClampToMap(map, rec->width, rec->height, &x, &y);
    settlement = NewSettlement(map, player - 1, rec->classoffirstbuilding, rec->maxpopulation);
    if (settlementIndex && settlement >= 0) *settlementIndex = settlement;
  }
  // Only what earlier stamps wrote is cleared: a map asking for thousands
  // of single objects would otherwise clear the whole buffer for each.
  for (int32_t by = weightsUsed.top; by <= weightsUsed.bottom && weightsUsed.left <= weightsUsed.right; ++by) {
    uint8_t* row = weights.data() + static_cast<size_t>(by) * kBufferSide;
    std::fill(row + weightsUsed.left, row + weightsUsed.right + 1, 0);
  }
  weightsUsed = TRect{0, 0, -1, -1};
  std::vector<TemplateObject> list;
  if (rec) list.assign(objects.begin() + rec->firstObject, objects.begin() + rec->firstObject + rec->objectCount);
  else list.push_back(TemplateObject{className, 0, 0});

  // Every object is checked for a known class and for room inside the map before the first one is
  // created, so a template that does not fit leaves no objects behind.
  for (const TemplateObject& o : list) {
    CZNScriptClass* cls = g_scRegistry ? g_scRegistry->FindClass(o.className.c_str()) : nullptr;
    if (!cls) return ERR_BADPARAMS;
    const int32_t r = EdgeRadius(cls), px = x + o.x, py = y + o.y;
    if (px - r < map->rect.left || px + r > map->rect.right || py - r < map->rect.top || py + r > map->rect.bottom)
      return ERR_BADPARAMS;
  }

  TRect box{x, y, x, y};
  float sum = 0;
  int32_t samples = 0;
  for (const TemplateObject& o : list) {
    CZNScriptObj* obj = MakeObject(o.className);
    // Set before the check, so after a failed creation the caller finds null here, and after
    // success the object created last.
    if (lastObject) *lastObject = obj;
    if (!obj) {
      RmTrace("ImportMapObjects can't create object '%s'! - is there an entity for it?\n", o.className.c_str());
      return ERR_UNKNOWN;
    }
    CZNBuilding* building = KindOf<CZNBuilding>(obj);
    // A building placed by class name founds a settlement of its own, while the buildings of a
    // template share the one made above.
    if (!rec && building) {
      settlement = NewSettlement(map, player - 1, o.className, -1);
      if (settlementIndex && settlement >= 0) *settlementIndex = settlement;
    }
    const int32_t px = x + o.x, py = y + o.y;
    obj->SetPlayer(player - 1);
    obj->SetPos(TPoint{px, py}, true, true);
    const TRect f = ObjectBox(obj->GetScriptClass(), px, py);
    if (!f.IsEmpty()) {
      StampWeights(f, x, y);
      Unite(&box, f);
    }
    if (layer) {
      const int32_t n = layer->size;
      const int32_t cx = Cell32(px), cy = Cell32(py);
      const int32_t l = f.IsEmpty() ? cx : Cell32(f.left), t = f.IsEmpty() ? cy : Cell32(f.top);
      const int32_t rr = f.IsEmpty() ? cx : Cell32(f.right), bb = f.IsEmpty() ? cy : Cell32(f.bottom);
      // Five samples per object: its own cell and one point 8 cells beyond each side of its box.
      // Points off the layer are moved to its border, so each object carries the same share in the
      // mean.
      const int32_t at[5][2] = {{cx, cy}, {l - 8, cy}, {cx, t - 8}, {rr + 8, cy}, {cx, bb + 8}};
      for (const auto& a : at) {
        sum += layer->At(std::clamp(a[0], 0, n - 1), std::clamp(a[1], 0, n - 1));
        ++samples;
      }
    }
    if (building && settlement >= 0) building->AddToSettlement(settlement);
  }

  if (rec) {
    const TRect area = Widened(box, 200);
    ZNGrid64x4& types = map->terrain->types;
    for (int32_t cy = std::max(area.top, 0) / 64; cy <= std::min(area.bottom, map->rect.bottom) / 64; ++cy)
      for (int32_t cx = std::max(area.left, 0) / 64; cx <= std::min(area.right, map->rect.right) / 64; ++cx) {
        if (cx >= static_cast<int32_t>(types.CellsX()) || cy >= static_cast<int32_t>(types.CellsY())) continue;
        // Writes kNoType too, where the library has no ground. PaintGround differs here, because
        // it works on a finished map.
        const uint32_t t = LibraryType(rec->centreX + cx * 64 - x, rec->centreY + cy * 64 - y);
        types.Set(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), t);
      }
  }

  if (layer && samples > 0) {
    // The mean of all samples is raised to the water level if needed, so that a settlement is not
    // levelled to a height below the water.
    const float ground = std::max(sum / static_cast<float>(samples), waterLevel);
    // Turns buffer cells into layer cells: the buffer's centre falls on the cell of the stamping
    // point.
    const int32_t n = layer->size, ox = Cell32(x) - kCentre, oy = Cell32(y) - kCentre;
    // Outside the stamped region every weight is 0 and changes nothing.
    for (int32_t by = weightsUsed.top; by <= weightsUsed.bottom; ++by) {
      const int32_t ly = by + oy;
      if (ly < 0 || ly >= n) continue;
      for (int32_t bx = weightsUsed.left; bx <= weightsUsed.right; ++bx) {
        const int32_t k = weights[static_cast<size_t>(by) * kBufferSide + static_cast<size_t>(bx)];
        const int32_t lx = bx + ox;
        if (k == 0 || lx < 0 || lx >= n) continue;
        float& v = layer->At(lx, ly);
        // A weighted mean of old height and common ground. Weight 255 gives the ground itself;
        // weight 64 with an old height of 0.2 and ground 0.6 gives about 0.30.
        v = (static_cast<float>(255 - k) * v + static_cast<float>(k) * ground) / 255.0f;
      }
    }
  }
  return nullptr;
}

// The leading :: is needed, since the plain name would find this method instead of the free
// function.
void CZNRndMap::SnapshotHeights(CZNMap* map) { ::SnapshotHeights(map, &editHeights, &editMarks); }

// Ground under a template stamped at (x, y) whose objects cover `box`: the
// library's types over the box widened by 256, fixed flat for the height
// edit when `fixHeights`; cells without a library type keep the map's own
// type (the map is finished: an unassigned type would stay on it for good).
// Around them, out to 768, the map's cells near deep water become shallows.
// Returns that outer area, clamped to the map.
TRect CZNRndMap::PaintGround(CZNMap* map, const SettlementRecord& rec, int32_t x, int32_t y, const TRect& box,
                             bool fixHeights) {
  ZNGrid64x4& types = map->terrain->types;
  const int32_t lastX = static_cast<int32_t>(types.CellsX()) - 1, lastY = static_cast<int32_t>(types.CellsY()) - 1;
  auto fix = [&](int32_t cx, int32_t cy) {
    if (!fixHeights) return;
    for (int32_t j = 0; j < 2; ++j)
      for (int32_t i = 0; i < 2; ++i) {
        // A type cell of 64 units holds 2 x 2 height points of 32 units. Points along the map's
        // border are left out, so type cell 0 fixes nothing: its points lie at 0 and 32.
        const int32_t hx = cx * 64 + i * 32, hy = cy * 64 + j * 32;
        if (hx <= 32 || hy <= 32 || hx >= map->Width() - 64 || hy >= map->Height() - 64) continue;
        // The edit buffers have rows of 1024 points whatever the size of the map.
        const size_t at = static_cast<size_t>(hy / 32) * 1024 + static_cast<size_t>(hx / 32);
        editHeights[at] = 0;
        editMarks[at] = 1;
      }
  };
  const TRect inner = Widened(box, 256);
  for (int32_t cy = std::max(inner.top / 64, 0); cy <= std::min(inner.bottom / 64, lastY); ++cy)
    for (int32_t cx = std::max(inner.left / 64, 0); cx <= std::min(inner.right / 64, lastX); ++cx) {
      const uint32_t t = LibraryType(rec.centreX + cx * 64 - x, rec.centreY + cy * 64 - y);
      if (t == kNoType) continue;
      types.Set(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), t);
      fix(cx, cy);
    }
  TRect shore = Widened(box, 768);
  shore.IntersectWith(map->rect);
  for (int32_t cy = shore.top / 64; cy <= std::min(shore.bottom / 64, lastY); ++cy)
    for (int32_t cx = shore.left / 64; cx <= std::min(shore.right / 64, lastX); ++cx) {
      // Cells with library ground keep their type, so the shallows never cover what the first loop
      // painted.
      if (LibraryType(rec.centreX + cx * 64 - x, rec.centreY + cy * 64 - y) != kNoType) continue;
      if (!NearDeepWater(map, cx * 64, cy * 64)) continue;
      types.Set(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), kShallow);
      fix(cx, cy);
    }
  return shore;
}

// Works out the ground the objects would cover from their classes alone, without creating any. It
// starts from the stamping point, as PlaceSettlement does, so both arrive at the same box.
TRect CZNRndMap::TemplateBox(const SettlementRecord& rec, int32_t x, int32_t y) const {
  TRect box{x, y, x, y};
  for (int32_t k = 0; k < rec.objectCount; ++k) {
    const TemplateObject& o = objects[static_cast<size_t>(rec.firstObject + k)];
    CZNScriptClass* cls = g_scRegistry ? g_scRegistry->FindClass(o.className.c_str()) : nullptr;
    const TRect f = ObjectBox(cls, x + o.x, y + o.y);
    if (!f.IsEmpty()) Unite(&box, f);
  }
  return box;
}

// Paints only the ground types of a template, with no objects and no heights, so the edit buffers
// need not be filled. The first record of exactly this name is used, and the point is clamped as
// in PlaceSettlement so that both hit the same spot.
const char* CZNRndMap::PaintSettlementGround(CZNMap* map, const char* name, int32_t x, int32_t y) {
  if (!map || !name) return ERR_BADPARAMS;
  const SettlementRecord* rec = nullptr;
  for (const SettlementRecord& r : records)
    if (!rec && r.name == name) rec = &r;
  if (!rec) return ERR_NOTFOUND;
  if (rec->objectCount < 1) return ERR_BADPARAMS;
  if (rec->width >= kMaxTemplateSide || rec->height >= kMaxTemplateSide) return ERR_BUFFERTOOSMALL;
  ClampToMap(map, rec->width, rec->height, &x, &y);
  PaintGround(map, *rec, x, y, TemplateBox(*rec, x, y), false);
  return nullptr;
}

// Stamps a template on a finished map and adjusts its real heights. A record is chosen by index,
// or by exact name when the index is -1. Unlike ImportMapObjects it does not move the point to the
// 128-unit lattice.
const char* CZNRndMap::PlaceSettlement(CZNMap* map, int32_t index, const char* name, int32_t x, int32_t y,
                                       int32_t player, bool create, bool refresh) {
  if (!map) return ERR_BADPARAMS;
  // Buffers that are already there are used as they stand, so a run of placements shares one
  // snapshot. The caller has to take a new one when the map's heights have changed otherwise.
  if (!editHeights || !editMarks) SnapshotHeights(map);
  if (index == -1) {
    const std::string wanted = name ? name : "";
    for (size_t i = 0; i < records.size() && index == -1; ++i)
      if (records[i].name == wanted) index = static_cast<int32_t>(i);
    if (index == -1) return ERR_NOTFOUND;
  }
  const SettlementRecord* rec = Record(index);
  if (player < 1 || player > 16 || !rec || rec->objectCount < 1) return ERR_BADPARAMS;
  if (rec->width >= kMaxTemplateSide || rec->height >= kMaxTemplateSide) return ERR_BUFFERTOOSMALL;
  ClampToMap(map, rec->width, rec->height, &x, &y);
  const int32_t settlement = NewSettlement(map, player - 1, rec->classoffirstbuilding, rec->maxpopulation);

  TRect box{x, y, x, y};
  for (int32_t k = 0; k < rec->objectCount; ++k) {
    const TemplateObject& o = objects[static_cast<size_t>(rec->firstObject + k)];
    const int32_t px = x + o.x, py = y + o.y;
    CZNScriptClass* cls = g_scRegistry ? g_scRegistry->FindClass(o.className.c_str()) : nullptr;
    // Without create no objects appear, but the box below is still built from the classes, so
    // ground and heights come out as if they stood there.
    if (create) {
      CZNScriptObj* obj = MakeObject(o.className);
      if (!obj) {
        RmTrace("ImportMapObjects can't create object '%s'! - is there an entity for it?\n", o.className.c_str());
        return ERR_UNKNOWN;
      }
      obj->SetPlayer(player - 1);
      obj->SetPos(TPoint{px, py}, true, true);
      if (CZNBuilding* b = KindOf<CZNBuilding>(obj); b && settlement >= 0) b->AddToSettlement(settlement);
    }
    const TRect f = ObjectBox(cls, px, py);
    if (!f.IsEmpty()) Unite(&box, f);
  }

  // The order matters: painting marks the fixed points, the adjustment works from those marks, and
  // only the commit brings the edited heights to the map.
  const TRect shore = PaintGround(map, *rec, x, y, box, true);
  TRect area = Widened(shore, 128);
  area.IntersectWith(map->rect);
  {
    CallContextScope adjust(" Adjust heights");
    AdjustHeights(map, &area);
  }
  // The area is passed by address and may come back changed, so it is cut to the map again after
  // each step.
  area.IntersectWith(map->rect);
  CommitHeightEdits(map, &area, false);
  area.IntersectWith(map->rect);
  // A caller that stamps many settlements passes false and brings passability and light up to date
  // itself, instead of paying for them at each stamp.
  if (refresh) {
    RebuildPassability(area.left, area.top, area.right, area.bottom);
    ComputeLight(map->terrain->heights, &map->terrain->light, area.left, area.top, area.right, area.bottom);
    // There may be no view at all, and the screen work is skipped then.
    if (g_view) {
      TRect screen = CZNFog::ProjectMapRect(area.left, area.top, area.right, area.bottom);
      screen.top -= 255;
      screen.IntersectWith(g_view->GetScrollBounds());
      RefreshViewDecors();
      if (!screen.IsEmpty()) {
        map->terrain->RenderRect(screen.left, screen.top, screen.right, screen.bottom);
        g_view->InvalidateRect(screen);
      }
    }
  }
  return nullptr;
}

// --- The generator's side ---

const char* ImportMapObjects(TemplateReader* state, int32_t templateIndex, int32_t x, int32_t y, int32_t player) {
  // The last object and the settlement number are required by the call but not needed by the
  // generator, so they are dropped.
  CZNScriptObj* last = nullptr;
  int32_t settlement = 0;
  return state->RndMap->ImportMapObjects(state->Map, state->HeightGrid, state->WaterLevel, templateIndex, x, y,
                                         player, &last, nullptr, &settlement);
}

const char* TestPlace(TemplateReader* state, NoiseLayer* layer, int32_t id, int32_t x, int32_t y, int32_t player) {
  // A point at or below zero counts as nothing to place, and null is returned as for success.
  if (x <= 0 || y <= 0) return nullptr;
  // Uses a library of its own, loaded from the files at each call, so the generator's library
  // stays as it was. An id out of range falls back to record 0.
  CZNRndMap library;
  library.ImportSettlements("data/random_map.obj.xml", "data/random_map.terrain.grid");
  const int32_t index = id >= 0 && id < static_cast<int32_t>(library.records.size()) ? id : 0;
  CZNScriptObj* last = nullptr;
  int32_t settlement = 0;
  return library.ImportMapObjects(state->Map, layer, state->WaterLevel, index, x, y, player, &last, nullptr,
                                  &settlement);
}

const char* PlaceSettlementByName(TemplateReader* state, const char* name, int32_t x, int32_t y, int32_t player) {
  // Index -1 asks for the search by name. Objects are created, but passability, light and view are
  // not refreshed.
  return state->RndMap->PlaceSettlement(state->Map, -1, name, x, y, player, true, false);
}

void SnapshotHeights(TemplateReader* state) { state->RndMap->SnapshotHeights(state->Map); }
