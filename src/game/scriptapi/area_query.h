// Map area queries: the objects of some script classes (a comma-separated
// list) inside a rectangle or a circle, found by the slot-cell walk: a cell
// wholly inside the shape takes its objects without a position test, an
// overlapping one tests each position (bounds included; a circle compares
// squared distances in 64 bits, so radii above 46340 work).
#pragma once

#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "game/scriptapi/complex_query.h"

// The classes of a comma-separated list (split at every comma, spaces kept;
// pieces naming no class dropped), in list order.
std::vector<CZNScriptClass*> ClassList(const std::string& names);
// The same list, kept from one call to the next while the registry and its
// classes stay as they are (searches refresh many times with few lists).
// The reference holds until the next call.
const std::vector<CZNScriptClass*>& KeptClassList(const std::string& names);

// The area searches: append the handles of live, non-template script
// objects in the shape whose class is or derives from one of `classes`
// (collect), or stop at the first (stop: *found set, `out` untouched).
void SearchRectArea(const TRect& area, const std::vector<CZNScriptClass*>& classes, bool collect, ObjList* out,
                    bool* found);
void SearchCircleArea(int32_t cx, int32_t cy, int32_t radius, const std::vector<CZNScriptClass*>& classes,
                      bool collect, ObjList* out, bool* found);

class CZNRectAreaQuery : public CZNComplexQuery {
  DM_DECLARE_CLASS(CZNRectAreaQuery, CZNComplexQuery)

 public:
  CZNRectAreaQuery() = default;
  CZNRectAreaQuery(const TRect& rect, const std::string& classNames);
  ~CZNRectAreaQuery() override;

  void Persist(CZNPersistStream* stream) override;
  void Refresh() override;
  bool ContainsWhenDue(uint16_t handle) override;
  bool IsEmptyWhenDue() override;

  // Map units, right and bottom inclusive; saved as a "RectArea" section.
  TRect area;
  std::string className;
};

class CZNCircleAreaQuery : public CZNComplexQuery {
  DM_DECLARE_CLASS(CZNCircleAreaQuery, CZNComplexQuery)

 public:
  CZNCircleAreaQuery() = default;
  CZNCircleAreaQuery(int32_t cx, int32_t cy, int32_t radius, const std::string& classNames);
  ~CZNCircleAreaQuery() override;

  void Persist(CZNPersistStream* stream) override;
  void Refresh() override;
  bool ContainsWhenDue(uint16_t handle) override;
  bool IsEmptyWhenDue() override;

  // Centre and radius in map units; saved as a "CircleArea" section.
  struct {
    int32_t x = 0;
    int32_t y = 0;
    int32_t radius = 0;
  } area;
  std::string className;
};

CZNRectAreaQuery* FindOrCreateRectAreaQuery(const TRect& rect, const std::string& classNames);
CZNCircleAreaQuery* FindOrCreateCircleAreaQuery(int32_t cx, int32_t cy, int32_t radius,
                                                const std::string& classNames);

void RegisterAreaQueryClasses();
