// The ObjList methods that act on the objects of a list (see objlist_ops.h).
#include "game/scriptapi/objlist_ops.h"

#include "foundation/determinism_guard.h"
