#include "game/objects/area.h"

#include <new>

#include "foundation/int_math.h"
#include "foundation/log.h"
#include "foundation/text_convert.h"
#include "game/map/map.h"
#include "game/movement/pathfinder.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "game/shell/xml_out.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNArea)

namespace {

// Attribute names are compared without regard to ASCII case.
bool SameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

CZNArea::CZNArea(CZNScriptClass* scriptClass) : CZNScriptObj(scriptClass) {}

void CZNArea::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Area");
  CZNScriptObj::Persist(stream);
  stream->PersistLong(&circular, "circular");
  if (circular) {
    circle.Persist(stream);
  } else {
    rect.Persist(stream);
  }
}

void CZNArea::LoadProperties(const PropertyList& list) {
  CZNScriptObj::LoadProperties(list);
  bool hasType = false;
  int32_t type = 0, ptx = 0, pty = 0, r = 0, top = 0, bottom = 0, right = 0, left = 0;
  for (const auto& [key, value] : list) {
    const int32_t v = StrToLong(value.c_str());
    if (SameName(key, "type")) {
      hasType = true;
      type = v;
    } else if (SameName(key, "ptx")) {
      ptx = v;
    } else if (SameName(key, "pty")) {
      pty = v;
    } else if (SameName(key, "r")) {
      r = v;
    } else if (SameName(key, "top")) {
      top = v;
    } else if (SameName(key, "bottom")) {
      bottom = v;
    } else if (SameName(key, "right")) {
      right = v;
    } else if (SameName(key, "left")) {
      left = v;
    }
  }
  if (!hasType) {
    GetLog()->Write("Can't read Area params\n");
    return;
  }
  if (type != 0) {
    SetCircle(ptx, pty, r);
  } else {
    TRect shape;
    shape.Set(left, top, right, bottom);
    SetRect(shape);
  }
}

const char* CZNArea::SaveProperties(XmlOut* out) {
  out->Raw("\r\n").Attr(1, "type", circular ? 1 : 0);
  if (circular) {
    out->Raw("\r\n").Attr(1, "ptx", circle.x);
    out->Raw("\r\n").Attr(1, "pty", circle.y);
    out->Raw("\r\n").Attr(1, "r", circle.radius);
  } else {
    out->Raw("\r\n").Attr(1, "top", rect.top);
    out->Raw("\r\n").Attr(1, "bottom", rect.bottom);
    out->Raw("\r\n").Attr(1, "right", rect.right);
    out->Raw("\r\n").Attr(1, "left", rect.left);
  }
  if (const char* err = out->Error()) return err;
  return CZNScriptObj::SaveProperties(out);
}

void CZNArea::SetCircle(int32_t cx, int32_t cy, int32_t r) {
  SetPos(TPoint{cx, cy}, true, true);
  circle.Set(cx, cy, r);
  circular = 1;
}

void CZNArea::SetRect(const TRect& r) {
  SetPos(TPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, true, true);
  rect = TRectArea(r);
  circular = 0;
}

TPoint CZNArea::GetCenter() const {
  if (circular) return TPoint{circle.x, circle.y};
  return TPoint{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

TRect CZNArea::GetBoundingRect() const {
  if (circular) return circle.GetBoundRect();
  return rect.GetRect();
}

TPoint CZNArea::RandomPassablePoint(int32_t tries) {
  return RandomPassablePointIn(circular ? &circle : nullptr, GetBoundingRect(), tries);
}

TPoint RandomPassablePointIn(const TCircleArea* circle, const TRect& bounds, int32_t tries) {
  const TPoint centre = circle ? TPoint{circle->x, circle->y}
                               : TPoint{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  CZNBasicGame* game = GetGame();
  if (tries <= 0 || !game) return centre;
  TRect b = bounds;
  if (CZNMap* map = GetCurrentMap()) {
    if (b.left < map->rect.left) b.left = map->rect.left;
    if (b.top < map->rect.top) b.top = map->rect.top;
    if (b.right > map->rect.right) b.right = map->rect.right;
    if (b.bottom > map->rect.bottom) b.bottom = map->rect.bottom;
  }
  if (b.right < b.left || b.bottom < b.top) return centre;
  CLcgRandom& random = game->GetSyncRandom();
  TPoint p = centre;
  for (int32_t n = 0; n < tries; ++n) {
    for (int32_t inner = 0; inner < 64; ++inner) {
      p.x = random.Range(b.left, b.right);
      p.y = random.Range(b.top, b.bottom);
      if (!circle || circle->radius < 0) break;
      const int64_t dx = p.x - circle->x, dy = p.y - circle->y;
      const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
      if (d2 <= 0xFFFFFFFFu && static_cast<int32_t>(IntSqrt(static_cast<uint32_t>(d2))) <= circle->radius)
        break;
    }
    if (PassBitAt(p.x, p.y) == 0) break;
  }
  return p;
}

CZNArea* GetAreaByName(const std::string& name) {
  NameRegistry* named = GetNamedObjectsRegistry();
  CZNAQuery* found = nullptr;
  if (!named || named->Find(name, &found) || !found) {
    GetLog()->Write("GetAreaByName: Cannot find area named %s\n", name.c_str());
    return nullptr;
  }
  const ObjList& objects = found->GetResult();
  if (objects.handles.empty()) return nullptr;
  return KindOf<CZNArea>(GetObjectByHandle(objects.handles.front()));
}

namespace {

CZNPersistent* MakeAreaForLoading() { return new (std::nothrow) CZNArea(); }

CZNScriptable* NewArea(CZNScriptClass* c) {
  CZNArea* a = new (std::nothrow) CZNArea(c);
  if (a) a->Init();
  return a;
}

}  // namespace

void RegisterAreaClass() {
  if (g_classRegistry) g_classRegistry->Register(39, CZNArea::s_className, MakeAreaForLoading);
  RegisterNativeClassFactory("CZNArea", NewArea);
}
