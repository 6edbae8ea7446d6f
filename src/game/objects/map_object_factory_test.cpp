/*
 * Checks three ways in which map objects are turned into something readable: the XML file they are
 * loaded from and written to, the summary and dump texts, and the accessors the view uses. Each
 * test builds on the shared ObjectsTest fixture, which supplies the map, the script classes and
 * the temporary directory. The objects are chosen to differ in kind, from full script objects down
 * to a bare slot object, because the expected answers depend on how far down the hierarchy an
 * object is.
 */
#include "game/objects/map_object_factory.h"

#include <gtest/gtest.h>

#include "game/map/map_objects_file.h"
#include "game/objects/objects_test_support.h"
#include "game/view/view_objects.h"

namespace {

class MapObjectFactoryTest : public objects_test::ObjectsTest {};

TEST_F(MapObjectFactoryTest, TheObjectsFileMakesObjectsThatWriteThemselvesBack) {
  dir.Write("in.map.obj.xml",
            "<mapobject>\r\n"
            "\t<scriptobj class=\"Dummy\" num=\"0\" x=\"300\" y=\"300\" flags=\"0x80000000\" dir.x=\"1\" dir.y=\"0\""
            " player=\"2\" healthperc=\"40\" inventorysize=\"0\"/>\r\n"
            "\t<scriptobj class=\"NoSuchClass\" num=\"1\" x=\"10\" y=\"10\"/>\r\n"
            "\t<scriptobj class=\"Busy\" num=\"2\" x=\"600\" y=\"300\" player=\"0\"/>\r\n"
            "</mapobject>\r\n");
  ASSERT_EQ(MapImport(map, "in.map.obj.xml"), nullptr);
  // Slots are 256 units wide and stored row by row, 128 to a row: (300, 300) is column 1 of row 1,
  // so 128 + 1 = 129. The object at (600, 300) is in column 2 and lands in slot 130.
  CZNScriptObj* a = dynamic_cast<CZNScriptObj*>(map->slots[129].first);
  ASSERT_NE(a, nullptr);
  // The file counts players from one, the game from zero, so player="2" is read as 1.
  EXPECT_EQ(a->GetPlayerNumber(), 1);
  // healthperc is a share of the class's 75 health points: 40 percent of 75 is 30. The export
  // below must come back to 40.
  EXPECT_EQ(a->health, 30);
  EXPECT_EQ(a->GetDirX(), 1);
  EXPECT_EQ(a->GetDirY(), 0);
  EXPECT_EQ(a->GetMethod(), "idle");
  CZNScriptObj* b = dynamic_cast<CZNScriptObj*>(map->slots[130].first);
  ASSERT_NE(b, nullptr);
  // player="0" has no counterpart in the game's numbering; the object is kept as player 14, one
  // line is logged, and the export writes it as 15.
  EXPECT_EQ(b->GetPlayerNumber(), 14);
  const std::string log = LogText();
  // The unknown class costs one log line and nothing else: the import still returns null for
  // success and the record after it is made.
  EXPECT_EQ(Count(log, "Can't create object"), 1u);
  EXPECT_EQ(Count(log, "Incorrect player number"), 1u);
  ASSERT_EQ(ExportObjects(map, "out.map.obj.xml"), nullptr);
  const std::string out = dir.Read("out.map.obj.xml");
  EXPECT_NE(out.find("class=\"Dummy\""), std::string::npos) << out;
  EXPECT_NE(out.find("\tdir.x=\"1\""), std::string::npos) << out;
  EXPECT_NE(out.find("\thealthperc=\"40\""), std::string::npos) << out;
  EXPECT_NE(out.find("\tplayer=\"15\""), std::string::npos) << out;
}

}  // namespace

namespace {

class MapObjectSummaryTest : public objects_test::ObjectsTest {};

TEST_F(MapObjectSummaryTest, LinesInCellOrderAndDumpsInHandleOrder) {
  CZNScriptObj* late = New("Dummy");
  CZNScriptObj* early = New("Walker");
  CZNMapObj* plain = new CZNMapObj(Class("Dummy"), true, true, nullptr);
  early->SetPlayer(2);
  late->SetPlayer(1);
  // The cells give the order late, plain, early, while the handles give late, early, plain. The
  // dump comparison below can therefore tell a sort by handle from a walk over the cells.
  late->SetPos(TPoint{10, 10}, true, true);    // cell 0
  early->SetPos(TPoint{600, 10}, true, true);  // cell 2
  plain->SetPos(TPoint{300, 10}, true, true);  // cell 1
  EXPECT_EQ(MapObjectLine(late), "object Dummy handle " + std::to_string(late->handle) + " player 1 at 10,10 health 75 order idle\n");
  // A map object without a script has no player, health or order, so the line shows -1 and dashes
  // in their place.
  EXPECT_EQ(MapObjectLine(plain), "object Dummy handle " + std::to_string(plain->handle) + " player -1 at 300,10 health - order -\n");
  const std::string dumps = DumpMapObjectsByHandle(map);
  ASSERT_LT(late->handle, early->handle);
  EXPECT_EQ(dumps, late->DumpText() + early->DumpText() + plain->DumpText());
  EXPECT_NE(late->DumpText().find("method=idle\nhealth=75\naction=0\n\ncommand queue\nscript=s/idle.vs id="),
            std::string::npos)
      << late->DumpText();
  EXPECT_EQ(plain->DumpText(),
            "handle=" + std::to_string(plain->handle) +
                "\nScriptClass = Dummy\nx = 300, y = 10\nSyncFlags = 0x80000000\nAnim = 28, x = 0, y = 1\n");
  EXPECT_EQ(DumpMapObjectsByHandle(nullptr), "");
}

// What the view reads of an object, for a script object, a unit, a dead
// one, a map object without a script, a bare slot object and none: the
// same answers the casts through the hierarchy give.
TEST_F(MapObjectSummaryTest, ViewAccessorsAnswerAsTheCasts) {
  CZNScriptObj* script = New("Dummy");
  CZNScriptObj* walker = New("Walker");
  CZNScriptObj* dead = New("Dummy");
  dead->health = 0;
  CZNMapObj* plain = new CZNMapObj(Class("Dummy"), true, true, nullptr);
  MapSlotObj bare;
  script->SetPos(TPoint{10, 10}, true, true);
  walker->SetPos(TPoint{600, 10}, true, true);
  dead->SetPos(TPoint{200, 10}, true, true);  // the map owns what stands on it
  plain->SetPos(TPoint{300, 10}, true, true);
  // Set by hand and not through SetPos, since a stack object must not come into the ownership of
  // the map.
  bare.x = 40;
  bare.y = 50;
  for (const MapSlotObj* o : {static_cast<const MapSlotObj*>(script), static_cast<const MapSlotObj*>(walker),
                              static_cast<const MapSlotObj*>(dead), static_cast<const MapSlotObj*>(plain),
                              static_cast<const MapSlotObj*>(&bare), static_cast<const MapSlotObj*>(nullptr)}) {
    // A dynamic_cast of null gives null, so the same expectations serve the null entry of the list
    // without a special case.
    const auto* asScript = dynamic_cast<const CZNScriptObj*>(o);
    const auto* asMap = dynamic_cast<const CZNMapObj*>(o);
    SCOPED_TRACE(asMap ? asMap->handle : 0);
    EXPECT_EQ(IsScriptObject(o), asScript != nullptr);
    EXPECT_EQ(IsMapObject(o), asMap != nullptr);
    EXPECT_EQ(IsLiveScriptObject(o), asScript && !asScript->IsDead());
    EXPECT_EQ(IsDeadScriptObject(o), asScript && asScript->IsDead());
    EXPECT_EQ(ScriptObjectSight(o), asScript ? asScript->sight : 0);
    EXPECT_EQ(ScriptObjectOwner(o), asScript ? asScript->GetOwner() : nullptr);
    EXPECT_EQ(MapObjectScriptClass(o), asMap ? asMap->GetScriptClass() : nullptr);
    // 0xFFFF is the answer for whatever has no handle, that is, the bare object and null.
    EXPECT_EQ(MapObjectHandle(o), asMap ? static_cast<uint16_t>(asMap->handle) : 0xFFFF);
    // The position falls back in steps: the smooth one for a map object, GetPos for the bare slot
    // object, and (-1, -1) for null.
    const TPoint pos = asMap ? asMap->GetSmoothPos() : o ? o->GetPos() : TPoint{-1, -1};
    EXPECT_EQ(MapObjectSmoothPos(o).x, pos.x);
    EXPECT_EQ(MapObjectSmoothPos(o).y, pos.y);
  }
  // The loop only compares accessors with casts and would also pass if both sides failed alike;
  // these lines pin down known answers.
  EXPECT_TRUE(IsScriptObject(walker));
  EXPECT_FALSE(IsScriptObject(plain));
  EXPECT_TRUE(IsMapObject(plain));
}

}  // namespace
