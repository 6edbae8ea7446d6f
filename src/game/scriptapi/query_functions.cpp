// The object-set functions (groups, spawning from templates, thinning and
// levelling groups, relation, class, area, sight, settlement, attached-units,
// party and set-operation queries), the Query methods that read a set
// (IsValid, count, IsEmpty, Contains, GetObjList) and the NamedObj
// functions. Rows of script_api_table.cpp.
//
// A Query or NamedObj argument holds one reference: a method that resolves
// it releases it before returning; one that does not resolve reports its
// text and releases nothing.
#include <string>

#include "foundation/format.h"
#include "game/scriptapi/area_query.h"
#include "game/scriptapi/attached_query.h"
#include "game/scriptapi/complex_query.h"
#include "game/scriptapi/group_query.h"
#include "game/objects/area.h"
#include "game/scriptapi/setop_query.h"
#include "game/scriptapi/sight_query.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_functions.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/query_functions.h"
#include "game/scriptapi/query_methods.h"
#include "game/scriptapi/settlement_query.h"
#include "game/scriptapi/spawn.h"
#include "game/shell/basic_game.h"
#include "foundation/log.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// For methods called on a query that does not resolve; functions taking a query as a numbered
// parameter use their own text.
void ReportInvalidQuery(const char* function) {
  char text[160];
  Format(text, sizeof text, "The function '%s' called for an uninitialized or invalid object.", function);
  ReportScriptError(text);
}

// The query of the value on top (popped), reported when it does not resolve.
CZNAQuery* PopChecked(ScriptStack* s, const char* function) {
  // The value and its link are off the stack even when this gives null, so the caller then pushes
  // its default result and has no reference to give back.
  CZNAQuery* q = PopQueryValue(s);
  if (!q) ReportInvalidQuery(function);
  return q;
}

// The format must hold exactly one %s, which takes the name. Script text goes in only as this
// argument, never as part of a format, so a percent sign in a name is harmless.
void QueryFunctionsReportText(const char* format, const char* name) {
  char text[320];
  Format(text, sizeof text, format, name);
  ReportScriptError(text);
}

// Pushes the query with the reference of the value, or the null Query.
void PushFound(ScriptStack* s, CZNAQuery* q) {
  // The pushed value takes over one reference. A freshly made query starts at 0, so without this
  // the first drop of the value would bring the count to -1 and never delete it.
  if (q) q->AddRef();
  PushQueryValue(s, q, kScriptTypeQuery);
}

// The player-flags functions: player 1 to 16, then the class.
int32_t PlayerFlags(ScriptStack* s, int32_t kind, const char* function) {
  // Arguments come off in reverse: the class was pushed last, the player before it.
  const ScriptStringId cls = s->PopStr();
  const int32_t player = s->PopInt();
  CZNAQuery* q = nullptr;
  if (player < 1 || player > 16) {
    QueryFunctionsReportText("Function \"%s\": Player number should be between 1 and 16", function);
  } else if (!FindScriptClass(ScriptStringText(cls))) {
    // Formatting happens in two steps. This one fills in the function and turns %%s into %s, so
    // for EnemyObjs the result still reads "class named '%s' in function 'EnemyObjs'"; the report
    // call then fills in the class name.
    char format[160];
    Format(format, sizeof format, "Could not find class named '%%s' in function '%s'. Check the spelling.", function);
    QueryFunctionsReportText(format, ScriptStringText(cls));
  } else {
    // Scripts count players from 1, the queries from 0: player 16 becomes id 15.
    q = FindOrCreatePlayerFlagsQuery(player - 1, kind, ScriptStringText(cls));
  }
  // The popped string ids belong to this function. They are released on the refused paths too, and
  // only after the last use of their text.
  ReleaseScriptString(cls);
  PushFound(s, q);
  return 0;
}

// The class/player functions: player, then class, then (with an area) the
// area.
int32_t ClassPlayer(ScriptStack* s, bool withArea, const char* function) {
  // The script pushes class, player and then the area, if there is one. The checks run in another
  // order, player, class, area, and the first that fails is the only one reported.
  const ScriptStringId area = withArea ? s->PopStr() : 0;
  const int32_t player = s->PopInt();
  const ScriptStringId cls = s->PopStr();
  CZNAQuery* q = nullptr;
  char format[160];
  if (player < 1 || player > 16) {
    QueryFunctionsReportText("Function \"%s\": Player number should be between 1 and 16", function);
  } else if (!FindScriptClass(ScriptStringText(cls))) {
    Format(format, sizeof format, "Could not find class named '%%s' in function '%s'. Check the spelling.", function);
    QueryFunctionsReportText(format, ScriptStringText(cls));
  } else if (!withArea) {
    // 0xFFFF in place of an area handle asks for the class and player without an area.
    q = FindOrCreateClassPlayerAreaQuery(player - 1, ScriptStringText(cls), 0xFFFF);
  } else if (const CZNArea* a = GetAreaByName(ScriptStringText(area))) {
    // The query is keyed by the area's handle, not by its name, so the area must be found before
    // the query can be asked for.
    q = FindOrCreateClassPlayerAreaQuery(player - 1, ScriptStringText(cls), a->handle);
  } else {
    Format(format, sizeof format, "Could not find area named '%%s' in function '%s'. Check the spelling.", function);
    QueryFunctionsReportText(format, ScriptStringText(area));
  }
  ReleaseScriptString(cls);
  ReleaseScriptString(area);
  PushFound(s, q);
  return 0;
}

// Takes two query values and pushes the query that combines them. Operand order matters for a
// difference, so first and second must not be swapped on the way to FindOrCreateSetOpQuery.
int32_t SetOp(ScriptStack* s, int32_t operation, const char* function) {
  // The second operand lies on top of the stack.
  CZNAQuery* second = PopQueryValue(s);
  CZNAQuery* first = PopQueryValue(s);
  char text[160];
  if (!first || !second) {
    // Names one parameter only: 1 when the first operand is null, whatever the second is, and 2
    // when just the second is null.
    Format(text, sizeof text, "Parameter #%d in function '%s' is uninitialized or invalid object.", first ? 2 : 1,
           function);
    ReportScriptError(text);
    // The valid operand's reference goes back too (none would release it).
    ReleaseQuery(first);
    ReleaseQuery(second);
    PushQueryValue(s, nullptr, kScriptTypeQuery);
    return 0;
  }
  // Both operands must still be referenced here. Releasing them earlier could delete an operand
  // whose last holder was the argument value.
  CZNAQuery* q = FindOrCreateSetOpQuery(operation, first, second);
  // The set operation holds its own references: the arguments' go back
  // first, the first operand's before the second's.
  first->Release();
  second->Release();
  PushFound(s, q);
  return 0;
}


// The settlement functions: settlement first, then class.
int32_t Settlement(ScriptStack* s, int32_t which, const char* function) {
  // The class is on top, the settlement name below it. The settlement is checked first, so with
  // both names wrong only the settlement is reported.
  const ScriptStringId cls = s->PopStr();
  const ScriptStringId name = s->PopStr();
  CZNAQuery* q = nullptr;
  char format[160];
  if (!FindQuerySettlement(ScriptStringText(name))) {
    Format(format, sizeof format, "Could not find settlement named '%%s' in function '%s'. Check the spelling.",
           function);
    QueryFunctionsReportText(format, ScriptStringText(name));
  } else if (!FindScriptClass(ScriptStringText(cls))) {
    Format(format, sizeof format, "Could not find class named '%%s' in function '%s'. Check the spelling.", function);
    // A negative which selects the buildings query; 0 and above selects a units query and is
    // passed on as its kind.
    QueryFunctionsReportText(format, ScriptStringText(cls));
  } else if (which < 0) {
    q = FindOrCreateBuildingsInSettlementQuery(ScriptStringText(name), ScriptStringText(cls));
  } else {
    q = FindOrCreateUnitsInSettlementQuery(ScriptStringText(name), ScriptStringText(cls), which);
  }
  ReleaseScriptString(cls);
  ReleaseScriptString(name);
  PushFound(s, q);
  return 0;
}

// The template of a name: the first entry of the template registry.
CZNNamedObjQuery* FindTemplate(const char* name) {
  CZNAQuery* found = nullptr;
  const NameRegistry* templates = GetTemplateNamedObjectsRegistry();
  // Find answers null on success and an error otherwise, so a non-null result means the name is
  // not registered.
  if (!templates || templates->Find(name, &found)) return nullptr;
  return KindOf<CZNNamedObjQuery>(found);
}

// Without a game this is 0, the same as the lowest difficulty index that ModLevel accepts.
int32_t Difficulty() {
  const CZNBasicGame* game = GetGame();
  return game ? game->GetDifficulty() : 0;
}

}  // namespace

namespace query_fn {

int32_t CastObjToQuery(ScriptStack* s, const uint8_t*) {
  const ScriptRef ref = s->PopRef();
  // A reference counts as an object only with offset 0 and a handle that names a map object;
  // anything else takes the error path below.
  const CZNMapObj* o = ref.offset == 0 ? KindOf<CZNMapObj>(GetObjectByHandle(ref.handle)) : nullptr;
  if (!o) {
    ReportScriptError("Parameter #1 in function 'Cast Obj->Query' is uninitialized or invalid object.");
    PushQueryValue(s, nullptr, kScriptTypeQuery);
    return 0;
  }
  // The query is asked for by handle, so it does not keep a pointer to the object from here.
  PushFound(s, FindOrCreateObjQuery(o->handle));
  return 0;
}
// The class is popped before the rectangle. An unknown class is reported and gives the null Query,
// without any area query being made.
int32_t ObjsInRect(ScriptStack* s, const uint8_t*) {
  const ScriptStringId cls = s->PopStr();
  const ScriptRect r = s->PopRect();
  CZNAQuery* q = nullptr;
  if (!FindScriptClass(ScriptStringText(cls))) {
    QueryFunctionsReportText("Could not find class named '%s' in function 'ObjsInRect'. Check the spelling.", ScriptStringText(cls));
  } else {
    TRect rect;
    rect.Set(r.left, r.top, r.right, r.bottom);
    q = FindOrCreateRectAreaQuery(rect, ScriptStringText(cls));
  }
  ReleaseScriptString(cls);
  PushFound(s, q);
  return 0;
}

int32_t ObjsInCircle(ScriptStack* s, const uint8_t*) {
  const ScriptStringId cls = s->PopStr();
  const int32_t radius = s->PopInt();
  const ScriptPoint centre = s->PopPoint();
  // Copied into a string because the text is searched for a comma, looked up as a class and passed
  // to the query.
  const std::string names = ScriptStringText(cls);
  CZNAQuery* q = nullptr;
  // A list of names is taken unchecked.
  if (names.find(',') == std::string::npos && !FindScriptClass(names)) {
    QueryFunctionsReportText("Could not find class named '%s' in function 'ObjsInCircle'. Check the spelling.", names.c_str());
  } else {
    q = FindOrCreateCircleAreaQuery(centre.x, centre.y, radius, names);
  }
  ReleaseScriptString(cls);
  PushFound(s, q);
  return 0;
}

int32_t ObjsInSight(ScriptStack* s, const uint8_t*) {
  const ScriptStringId cls = s->PopStr();
  const ScriptRef ref = s->PopRef();
  // Needs a script object, not just a map object as the cast above does: a plain map object is
  // refused as invalid.
  CZNScriptObj* o = ref.offset == 0 ? KindOf<CZNScriptObj>(GetObjectByHandle(ref.handle)) : nullptr;
  const std::string names = ScriptStringText(cls);
  CZNAQuery* q = nullptr;
  // The object is checked before the class, so a call with both wrong reports parameter 1 alone.
  if (!o) {
    ReportScriptError("Parameter #1 in function 'ObjsInSight' is uninitialized or invalid object.");
  } else if (names.find(',') == std::string::npos && !FindScriptClass(names)) {
    QueryFunctionsReportText("Could not find class named '%s' in function 'ObjsInSight'. Check the spelling.", names.c_str());
  } else {
    // The -1 stands where ObjsInRange passes its range: both functions share one kind of query,
    // and here no range is given.
    q = FindOrCreateObjsInSightQuery(o, names, -1);
  }
  ReleaseScriptString(cls);
  PushFound(s, q);
  return 0;
}

int32_t ObjsInRange(ScriptStack* s, const uint8_t*) {
  const int32_t range = s->PopInt();
  // The range was on top, then the class, then the object. Unlike ObjsInSight, a comma list gets
  // no exception here: the whole text is looked up as one class name.
  const ScriptStringId cls = s->PopStr();
  const ScriptRef ref = s->PopRef();
  CZNScriptObj* o = ref.offset == 0 ? KindOf<CZNScriptObj>(GetObjectByHandle(ref.handle)) : nullptr;
  CZNAQuery* q = nullptr;
  if (!o) {
    ReportScriptError("Parameter #1 in function 'ObjsInRange' is uninitialized or invalid object.");
  } else if (!FindScriptClass(ScriptStringText(cls))) {
    QueryFunctionsReportText("Could not find class named '%s' in function 'ObjsInRange'. Check the spelling.", ScriptStringText(cls));
  } else {
    q = FindOrCreateObjsInSightQuery(o, ScriptStringText(cls), range);
  }
  ReleaseScriptString(cls);
  PushFound(s, q);
  return 0;
}

// Turns a named area into the same circle or rectangle query that ObjsInCircle and ObjsInRect use.
// The shape is read at the time of the call; the query gets coordinates, not the area.
int32_t AreaObjs(ScriptStack* s, const uint8_t*) {
  const ScriptStringId cls = s->PopStr();
  const ScriptStringId area = s->PopStr();
  CZNAQuery* q = nullptr;
  const CZNArea* a = GetAreaByName(ScriptStringText(area));
  if (!a) {
    QueryFunctionsReportText("Could not find area named '%s' in function 'AreaObjs'. Check the spelling.", ScriptStringText(area));
  } else if (!FindScriptClass(ScriptStringText(cls))) {
    QueryFunctionsReportText("Could not find class named '%s' in function 'AreaObjs'. Check the spelling.", ScriptStringText(cls));
  } else if (a->IsCircular()) {
    // A circular area must go this way, since its bounding rectangle would also take in the
    // corners outside the circle.
    const TCircleArea& c = a->Circle();
    q = FindOrCreateCircleAreaQuery(c.x, c.y, c.radius, ScriptStringText(cls));
  } else {
    q = FindOrCreateRectAreaQuery(a->GetBoundingRect(), ScriptStringText(cls));
  }
  ReleaseScriptString(cls);
  ReleaseScriptString(area);
  PushFound(s, q);
  return 0;
}

// The number selects the operation: 0 union, 1 intersection, 2 difference. The text is the name
// shown in error reports.
int32_t Union(ScriptStack* s, const uint8_t*) { return SetOp(s, 0, "Union"); }
int32_t Intersect(ScriptStack* s, const uint8_t*) { return SetOp(s, 1, "Intersect"); }
int32_t Substract(ScriptStack* s, const uint8_t*) { return SetOp(s, 2, "Substract"); }

int32_t ClassPlayerAreaObjs(ScriptStack* s, const uint8_t*) { return ClassPlayer(s, true, "ClassPlayerAreaObjs"); }
int32_t ClassPlayerObjs(ScriptStack* s, const uint8_t*) { return ClassPlayer(s, false, "ClassPlayerObjs"); }
// The number is the relation asked of the player-flags query: 1 friendly, 2 enemy, 3 controllable.
// The three differ in nothing else but the reported name.
int32_t FriendlyObjs(ScriptStack* s, const uint8_t*) { return PlayerFlags(s, 1, "FriendlyObjs"); }
int32_t EnemyObjs(ScriptStack* s, const uint8_t*) { return PlayerFlags(s, 2, "EnemyObjs"); }
int32_t ControllableObjs(ScriptStack* s, const uint8_t*) { return PlayerFlags(s, 3, "ControllableObjs"); }

int32_t Group(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  // An unknown name creates the group, so a misspelt one is not reported. The functions below that
  // call FindGroup do not create it.
  CZNGroupQuery* g = FindOrCreateGroup(ScriptStringText(name));
  ReleaseScriptString(name);
  if (g) g->AddRef();
  PushQueryValue(s, g, kScriptTypeQuery);
  return 0;
}

int32_t GetGroupSize(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  CZNGroupQuery* g = FindGroup(ScriptStringText(name));
  ReleaseScriptString(name);
  // An unknown group counts as 0 without a report. Compact is not called here, as Query::count
  // does, so the number is whatever GetResult holds at the moment.
  s->PushInt(g ? g->GetResult().Count() : 0);
  return 0;
}

int32_t IsValid(ScriptStack* s, const uint8_t*) {
  CZNAQuery* q = PopQueryValue(s);
  // An unresolved value is a plain false here, with no error text, so scripts can test a query
  // before using it. The query is asked before its reference goes back, as the release may delete
  // it.
  s->PushBool(q && q->IsValid());
  ReleaseQuery(q);
  return 0;
}

int32_t Count(ScriptStack* s, const uint8_t*) {
  CZNAQuery* q = PopChecked(s, "Query::count");
  if (!q) {
    s->PushInt(0);
    return 0;
  }
  // The compaction thread runs only every 7000 ms, so objects that died since its last run may
  // still be listed. Compacting first keeps them out of the count.
  q->Compact();
  s->PushInt(q->GetResult().Count());
  ReleaseQuery(q);
  return 0;
}

int32_t IsEmpty(ScriptStack* s, const uint8_t*) {
  CZNAQuery* q = PopChecked(s, "Query::IsEmpty");
  if (!q) {
    // A query that does not resolve counts as empty, which agrees with the 0 that Query::count
    // gives.
    s->PushBool(true);
    return 0;
  }
  q->Compact();
  s->PushBool(q->IsEmpty());
  ReleaseQuery(q);
  return 0;
}

int32_t Contains(ScriptStack* s, const uint8_t*) {
  // The object is the argument and lies on top, the query it is asked of below it.
  const ScriptRef obj = s->PopRef();
  CZNAQuery* q = PopChecked(s, "Query::Contains");
  if (!q) {
    s->PushBool(false);
    return 0;
  }
  q->Compact();
  // Only the handle is compared; the offset of the reference plays no part. An object that was
  // already dead has been dropped by the compaction, so the answer for it is false.
  s->PushBool(q->Contains(obj.handle));
  ReleaseQuery(q);
  return 0;
}

int32_t GetObjList(ScriptStack* s, const uint8_t*) {
  CZNAQuery* q = PopChecked(s, "Query::GetObjList");
  if (!q) {
    // An unresolved query still yields a list, an empty one, so the script always gets the result
    // type it expects.
    PushNewObjList(s);
    return 0;
  }
  q->Compact();
  // The pointer leads into the query's own result, so the release, which may delete the query, has
  // to come after the list is made.
  PushNewObjList(s, &q->GetResult().handles);
  ReleaseQuery(q);
  return 0;
}

int32_t GetNamedObj(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  // Like Group, this creates the entry when the name is new, so the value resolves even before an
  // object bears the name.
  CZNNamedObjQuery* q = FindOrCreateNamedObject(ScriptStringText(name));
  ReleaseScriptString(name);
  if (q) q->AddRef();
  // Pushed as NamedObj, not through PushFound, which would link the value as a Query.
  PushQueryValue(s, q, kScriptTypeNamedObj);
  return 0;
}

int32_t NamedObjIsDead(ScriptStack* s, const uint8_t*) {
  CZNAQuery* q = PopQueryValue(s);
  if (!q) {
    ReportScriptError("The function 'named::isdead' called for an uninitialized or invalid object.");
    // No query counts as dead, the same answer as for a named object whose result is empty after
    // compaction.
    s->PushBool(true);
    return 0;
  }
  q->Compact();
  s->PushBool(q->GetResult().handles.empty());
  ReleaseQuery(q);
  return 0;
}

int32_t NamedObjObj(ScriptStack* s, const uint8_t*) {
  CZNAQuery* q = PopQueryValue(s);
  if (!q) {
    ReportScriptError("The function 'named::obj' called for an uninitialized or invalid object.");
    s->PushRef(ScriptRef{kScriptNullHandle, 0});
    return 0;
  }
  q->Compact();
  // A reference into the query, not a copy: the query must stay referenced until the handle has
  // been pushed.
  const auto& members = q->GetResult().handles;
  if (members.empty()) {
    char text[320];
    Format(text, sizeof text, "Named unit %s is dead or not initialized!", GetNamedObjQueryName(q).c_str());
    ReportScriptError(text);
  }
  // A named object is the first handle of its result. With none left, the report above is followed
  // by the null reference, so the script still finds a value on the stack.
  s->PushRef(ScriptRef{members.empty() ? kScriptNullHandle : members.front(), 0});
  ReleaseQuery(q);
  return 0;
}

int32_t SpawnGroup(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  CZNGroupQuery* g = FindGroup(ScriptStringText(name));
  if (!g) {
    QueryFunctionsReportText("Could not find group named '%s' in function 'SpawnGroup'. Check the spelling.", ScriptStringText(name));
    PushNewObjList(s);
  } else {
    // The leading :: calls the spawning function outside query_fn, not this native of the same
    // name. The list returned to the script holds what that function reports as spawned.
    PushNewObjList(s, &::SpawnGroup(g).handles);
  }
  ReleaseScriptString(name);
  return 0;
}

int32_t SpawnGroupInHolder(ScriptStack* s, const uint8_t*) {
  const ScriptStringId settlement = s->PopStr();
  const ScriptStringId name = s->PopStr();
  CZNGroupQuery* g = FindGroup(ScriptStringText(name));
  // The settlement is looked up only once the group is known, so a null place with a valid group
  // means exactly that the settlement was not found.
  const TQuerySettlement* place = g ? FindQuerySettlement(ScriptStringText(settlement)) : nullptr;
  if (!g) {
    QueryFunctionsReportText("Could not find group named '%s' in function 'SpawnGroupInHolder'. Check the spelling.",
               ScriptStringText(name));
    PushNewObjList(s);
  } else if (!place) {
    QueryFunctionsReportText("Could not find settlement named '%s' in function 'SpawnGroupInHolder'. Check the spelling.",
               ScriptStringText(settlement));
    PushNewObjList(s);
  } else {
    // The units go to the settlement's holder, passed on from the looked-up record.
    PushNewObjList(s, &::SpawnGroupInHolder(g, place->holder).handles);
  }
  ReleaseScriptString(settlement);
  ReleaseScriptString(name);
  return 0;
}

int32_t SpawnNamed(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  // Searches the template registry, not the named objects that GetNamedObj reads or creates.
  CZNNamedObjQuery* q = FindTemplate(ScriptStringText(name));
  const std::deque<uint16_t>* members = q ? &q->GetResult().handles : nullptr;
  // Three cases share one report: no such template, a template with no member, and a first member
  // whose object no longer exists. SpawnNamed is therefore called only with a live first member.
  if (!members || members->empty() || !GetObjectByHandle(members->front())) {
    QueryFunctionsReportText("Could not find named object named '%s' in function 'SpawnNamed'. Check the spelling.",
               ScriptStringText(name));
    s->PushRef(ScriptRef{kScriptNullHandle, 0});
  } else {
    const CZNUnit* unit = ::SpawnNamed(q);
    // The spawn itself may give no unit; the script then gets the null reference without a further
    // report.
    s->PushRef(ScriptRef{unit ? unit->handle : kScriptNullHandle, 0});
  }
  ReleaseScriptString(name);
  return 0;
}

int32_t ReduceGroup(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  CZNGroupQuery* g = FindGroup(ScriptStringText(name));
  if (!g) {
    QueryFunctionsReportText("Could not find group named '%s' in function 'ReduceGroup'. Check the spelling.",
               ScriptStringText(name));
  }
  // The name is needed for the report only. The group pointer does not depend on it, so the string
  // can go before the group is thinned.
  ReleaseScriptString(name);
  // The difficulty the game was started with.
  if (g) ReduceGroupByDifficulty(g, Difficulty());
  return 0;
}

int32_t ModLevel(ScriptStack* s, const uint8_t*) {
  // One level change per difficulty, filled from the last argument down. With 1, 2 and 3 passed,
  // difficulty 0 applies 1 and difficulty 2 applies 3.
  int32_t by[3];
  by[2] = s->PopInt();
  by[1] = s->PopInt();
  by[0] = s->PopInt();
  const ScriptStringId name = s->PopStr();
  CZNGroupQuery* g = FindGroup(ScriptStringText(name));
  ReleaseScriptString(name);
  if (!g) {
    // Unlike ReduceGroup, an unknown group is noted in the log and does not reach the script error
    // report.
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Invalid group name");
    return 0;
  }
  // The game's current difficulty.
  const int32_t d = Difficulty();
  // The check keeps d inside the three entries of by; any other difficulty leaves the group as it
  // is.
  if (d >= 0 && d <= 2) ModGroupLevel(g, by[d]);
  return 0;
}

// The number picks the query in Settlement: -1 takes the buildings, while 0, 1 and 2 are the units
// in, around and guarding the settlement.
int32_t BuildingsInSettlement(ScriptStack* s, const uint8_t*) { return Settlement(s, -1, "BuildingsInSettlement"); }
int32_t UnitsInSettlement(ScriptStack* s, const uint8_t*) { return Settlement(s, 0, "UnitsInSettlement"); }
int32_t UnitsAroundSettlement(ScriptStack* s, const uint8_t*) { return Settlement(s, 1, "UnitsAroundSettlement"); }
int32_t UnitsGuardingSettlement(ScriptStack* s, const uint8_t*) {
  return Settlement(s, 2, "UnitsGuardingSettlement");
}

int32_t AttachedUnits(ScriptStack* s, const uint8_t*) {
  const ScriptStringId cls = s->PopStr();
  const ScriptRef ref = s->PopRef();
  // Accepts any script object, not a hero class in particular; the object is checked before the
  // class name.
  const CZNScriptObj* hero = ref.offset == 0 ? KindOf<CZNScriptObj>(GetObjectByHandle(ref.handle)) : nullptr;
  CZNAQuery* q = nullptr;
  if (!hero) {
    ReportScriptError("Parameter #1 in function 'AttachedUnits' is uninitialized or invalid object.");
  } else if (!FindScriptClass(ScriptStringText(cls))) {
    QueryFunctionsReportText("Could not find class named '%s' in function 'AttachedUnits'. Check the spelling.",
               ScriptStringText(cls));
  } else {
    q = FindOrCreateAttachedUnitsQuery(hero, ScriptStringText(cls));
  }
  ReleaseScriptString(cls);
  PushFound(s, q);
  return 0;
}

int32_t PartyQuery(ScriptStack* s, const uint8_t*) {
  // Takes no arguments. The shared party query gains a reference for the pushed value, so a script
  // dropping the value gives back only its own.
  PushFound(s, GetPartyQuery());
  return 0;
}

}  // namespace query_fn
