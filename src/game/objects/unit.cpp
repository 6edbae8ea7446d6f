#include "game/objects/unit.h"

#include "game/movement/path.h"
#include "foundation/determinism_guard.h"

CZNUnit::~CZNUnit() { delete path; }

void CZNUnit::SetPath(CZNPath* newPath) {
  if (newPath == path) return;
  CZNPath* old = path;
  path = newPath;
  delete old;
  if (path)
    AddFlags(kMapObjWalking);
  else
    RemoveFlags(kMapObjWalking);
}
