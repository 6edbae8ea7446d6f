/*
 * Tests the map object through a fixture that supplies a game, a map, script classes and a clock
 * moved by RunUntil. They cover a new object's defaults, cell links and the "slots" hash,
 * properties written and read back, and thread dispatch. The animation tests give "Dummy" a
 * made-up entity, start an animation, run the clock to chosen moments and compare what the object
 * recorded with its planned times. Expected times build on the clock's current value, so the order
 * of the RunUntil calls matters.
 */
#include "game/objects/map_obj.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/objects/objects_test_support.h"
#include "game/map/xml_out.h"
#include "persist/thread_dispatch.h"
#include "storage/hpfs_test_file.h"

namespace {

using objects_test::MakeEntity;
using scriptapi_test::g_notes;

// Records when its animation ends and when it sounds.
class RecObj : public CZNMapObj {
 public:
  // Init sets the number of script slots. The overrides below replace the base handlers and only
  // note the game time, so a test can tell when the animation thread woke and how often.
  explicit RecObj(CZNScriptClass* c) : CZNMapObj(c, true, true, nullptr) { Init(); }
  void OnAnimEnd() override { ends.push_back(GetNow()); }
  void PlayAnimSound() override { sounds.push_back(GetNow()); }
  std::vector<uint32_t> ends, sounds;
};

class MapObjTest : public objects_test::ObjectsTest {
 protected:
  std::string Saved(CZNMapObj* o) {
    std::string bytes;
    {
      auto* file = new CTestMemFile();
      file->SaveOnClose(&bytes);
      XmlOut out(file);
      EXPECT_EQ(o->SaveProperties(&out), nullptr);
      // The bytes are collected when the file closes, so it must be deleted before the string is
      // returned.
      delete file;
    }
    return bytes;
  }
};

TEST_F(MapObjTest, NewObjectStandsNowhereWithDefaults) {
  CZNScriptObj* o = New("Dummy");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetAnim(), 28);
  EXPECT_EQ(o->GetDirX(), 0);
  EXPECT_EQ(o->GetDirY(), 1);
  EXPECT_EQ(o->dwFlags, 0x80000000u);
  EXPECT_EQ(o->cell, nullptr);
  EXPECT_FALSE(o->IsVisibleTo(game->GetPlayer(0)));
  EXPECT_EQ(o->health, 75);
  EXPECT_EQ(o->GetAttackRating(), 0);
  EXPECT_EQ(o->GetCmdEnabled(), 1);
  EXPECT_EQ(o->GetProgressFinish(), 0x0FFFFFFFu);
  // A new scripted object already holds one command, "idle", and slot 0 has a thread running for
  // it.
  ASSERT_EQ(o->GetCommandCount(), 1);
  EXPECT_EQ(o->GetCommand(0)->method, "idle");
  EXPECT_EQ(o->GetMethod(), "idle");
  EXPECT_NE(o->GetScriptThread(0), nullptr);
  o->Delete();
}

TEST_F(MapObjTest, PlacingFoldsSlotsAndLinksTheCell) {
  CZNScriptObj* o = New("Dummy");
  o->SetPlayer(0);
  EXPECT_EQ(GetGameHashes().values[GameHashes::kSlots], 0u);
  o->SetPos(TPoint{300, 300}, true, true);
  EXPECT_EQ(o->cell, &map->slots[129]);
  // The cell's union joins the flags of its objects: kMapObjNew plus bit 0 for player 0. It must
  // fall back to 0 once the cell is empty, as checked after the move below.
  EXPECT_EQ(map->slots[129].flagUnion, 0x80000001u);
  const uint32_t h = o->handle;
  // The value depends on the order x, y, handle: ((300 << 1) ^ 300) << 1 is 1200 ^ 600 = 1768, and
  // the handle is then xored in.
  EXPECT_EQ(GetGameHashes().values[GameHashes::kSlots], 1768u ^ h);
  o->SetPos(TPoint{300, 300}, true, true);  // the same point folds nothing
  EXPECT_EQ(GetGameHashes().values[GameHashes::kSlots], 1768u ^ h);
  o->SetPos(TPoint{600, 300}, true, true);  // another cell
  EXPECT_EQ(o->cell, &map->slots[130]);
  EXPECT_EQ(map->slots[129].first, nullptr);
  EXPECT_EQ(map->slots[129].flagUnion, 0u);
  o->SetPos(kNowhere, true, true);
  EXPECT_EQ(o->cell, nullptr);
  EXPECT_EQ(map->slots[130].first, nullptr);
  EXPECT_FALSE(o->IsOnMap());
  o->Delete();
}

TEST_F(MapObjTest, SavedPropertiesNeverHoldTheSelectedMark) {
  CZNScriptObj* o = New("Dummy");
  o->SetPlayer(0);
  o->SetPos(TPoint{300, 300}, true, true);
  const std::string expected =
      "\r\n\tx=\"300\"\r\n\ty=\"300\"\r\n\tflags=\"0x80000001\"\r\n\tdir.x=\"0\"\r\n\tdir.y=\"1\""
      "\r\n\tplayer=\"1\"\r\n\thealthperc=\"100\"\r\n\tinventorysize=\"0\"";
  EXPECT_EQ(Saved(o), expected);
  // Selection belongs to the view, so setting the bit must leave the saved text unchanged, flags
  // included.
  o->AddFlags(kMapObjSelected);
  EXPECT_EQ(Saved(o), expected);
  // A failing sink stops at its first error.
  auto* file = new CTestMemFile();
  file->FailWritesFrom(3);
  XmlOut out(file);
  EXPECT_EQ(o->SaveProperties(&out), ERR_WRITEFAIL);
  delete file;
  o->Delete();
}

TEST_F(MapObjTest, LoadedPropertiesFollowTheirKeys) {
  struct Case {
    PropertyList list;
    uint32_t flags;
    TPoint pos;
    int32_t dirX, dirY;
  };
  // Loaded flags replace the constructor's, so kMapObjNew survives only if the text carries it or
  // cannot be parsed ("0xZZ"). Only a lower-case "0x" means hexadecimal: "0X80000001" reads as 0,
  // and "123" is decimal. A missing coordinate stays -1, and a direction of (0, 0) is refused,
  // which leaves (0, 1).
  const Case cases[] = {
      {{{"X", "300"}, {"y", "310"}, {"flags", "0x00400001"}, {"dir.x", "3"}, {"dir.y", "-4"}}, 0x00400001u, {300, 310}, 3, -4},
      {{{"flags", "0X80000001"}, {"x", "10"}}, 0u, {10, -1}, 0, 1},
      {{{"junk", "1"}, {"flags", "123"}, {"dir.x", "0"}, {"dir.y", "0"}}, 123u, {-1, -1}, 0, 1},
      {{{"flags", "0xZZ"}}, 0x80000000u, {-1, -1}, 0, 1},
      // A placeholder loses its unit and hero bits outside the editor.
      {{{"flags", "0x09400002"}}, 0x08000002u, {-1, -1}, 0, 1},
  };
  for (const Case& c : cases) {
    CZNMapObj o(Class("Dummy"), true, true, nullptr);
    o.LoadProperties(c.list);
    EXPECT_EQ(o.dwFlags, c.flags);
    EXPECT_EQ(o.x, c.pos.x);
    EXPECT_EQ(o.y, c.pos.y);
    EXPECT_EQ(o.GetDirX(), c.dirX);
    EXPECT_EQ(o.GetDirY(), c.dirY);
  }
}

TEST_F(MapObjTest, ScriptObjectPropertiesSetHealthAndPlayer) {
  CZNScriptObj* a = New("Dummy");
  a->LoadProperties({{"x", "300"}, {"y", "300"}, {"player", "3"}, {"healthperc", "50"}, {"slot0", "Sword"}});
  // 50 percent of 75 is 37.5, cut down to 37. Player numbers are 1-based in the text and 0-based
  // in the object, so "3" becomes 2 and sets flag bit 1 << 2.
  EXPECT_EQ(a->health, 37);
  EXPECT_EQ(a->GetPlayerNumber(), 2);
  EXPECT_EQ(a->dwFlags, 0x80000004u);
  CZNScriptObj* b = New("Dummy");
  b->LoadProperties({{"player", "17"}, {"health", "500"}});
  // A player number out of range is logged and ends up as 14, and a health of 500 leaves the
  // object at its maximum of 75.
  EXPECT_EQ(b->GetPlayerNumber(), 14);
  EXPECT_EQ(b->health, 75);
  EXPECT_EQ(Count(LogText(), "Incorrect player number"), 1u);
  a->Delete();
  b->Delete();
}

TEST_F(MapObjTest, HealthPercentOfNoMaximumIsZero) {
  CZNScriptObj* o = New("Dummy");
  // With a maximum of 0 the percentage has no divisor, so 0 must come back instead of a division
  // by zero.
  o->maxhealth = 0;
  EXPECT_EQ(o->GetHealthPercent(), 0);
  o->Delete();
}

TEST_F(MapObjTest, AnimationWakesAtItsMoments) {
  // The numbers are index, start state, end state, duration and action offset: animation 0 stays
  // in state 0, lasts 400 ms and acts after 100.
  GiveEntity("Dummy", MakeEntity({{0, 0, 0, 400, 100}}));
  RecObj o(Class("Dummy"));
  o.SetPos(TPoint{300, 300}, true, true);
  RunUntil(1000);
  // Delay 0 counts as 1, so the start is 1001 and the end 1401, which is 401 ms from now.
  EXPECT_EQ(o.StartAnim(0, TPoint{400, 300}, kNowhere, 0, 0), 401u);
  TAnimTiming t;
  o.GetAnimTiming(&t);
  EXPECT_EQ(t.start, 1001u);
  EXPECT_EQ(t.mainStart, 1001u);
  EXPECT_EQ(t.action, 1101u);
  EXPECT_EQ(t.end, 1401u);
  EXPECT_FALSE(o.IsAnimDone());
  RunUntil(1201);
  // 200 of 400 ms have passed, so the drawn x is halfway from 300 to 400.
  EXPECT_EQ(o.GetSmoothPos().x, 350);
  EXPECT_EQ(o.GetSmoothPos().y, 300);
  EXPECT_EQ(o.x, 400);  // logically there from the main start
  EXPECT_EQ(o.sounds, std::vector<uint32_t>{1101});
  RunUntil(2000);
  EXPECT_EQ(o.ends, std::vector<uint32_t>{1401});
  EXPECT_EQ(o.GetAnim(), 28);
  EXPECT_TRUE(o.IsAnimDone());
  o.GetAnimTiming(&t);
  EXPECT_EQ(t.start, 0xFFFFFFFFu);
  EXPECT_EQ(t.end, 0xFFFFFFFFu);
}

TEST_F(MapObjTest, AnimationEdgeCases) {
  GiveEntity("Dummy", MakeEntity({{0, 0, 0, 400, 0}, {1, 1, 0, 300, 0}, {2, 0, 1, 100, 50}, {3, 0, 0, 0, 0}}));
  RunUntil(1000);
  {
    // Delay -1: the object jumps at once and no thread runs.
    RecObj o(Class("Dummy"));
    o.SetPos(TPoint{300, 300}, true, true);
    o.StartAnim(0, TPoint{500, 300}, kNowhere, 0xFFFFFFFFu, 0);
    EXPECT_EQ(o.x, 500);
    // No thread runs to carry the object on to its end state, so Anim stays at the animation's
    // index, 0, and does not become 28.
    EXPECT_EQ(o.GetAnim(), 0);
    EXPECT_TRUE(o.IsAnimDone());
  }
  {
    // Nowhere: nothing starts.
    RecObj o(Class("Dummy"));
    EXPECT_EQ(o.StartAnim(0, kNowhere, kNowhere, 0, 0), 0u);
    EXPECT_EQ(o.FindThread(kThreadMapObjAnim), nullptr);
  }
  {
    // Indices outside 0..27 or not defined start nothing.
    RecObj o(Class("Dummy"));
    o.SetPos(TPoint{300, 300}, true, true);
    EXPECT_EQ(o.StartAnim(28, kNowhere, kNowhere, 0, 0), 0u);
    EXPECT_EQ(o.StartAnim(-1, kNowhere, kNowhere, 0, 0), 0u);
    EXPECT_EQ(o.StartAnim(9, kNowhere, kNowhere, 0, 0), 0u);
    EXPECT_EQ(o.GetTargetAnim(), -1);
    EXPECT_TRUE(o.IsAnimDone());
  }
  {
    // From state 1, animation 0 (from state 0) plays transition 2... no:
    // the transition from 1 to 0 is animation 1 (300 ms) first.
    RecObj o(Class("Dummy"));
    o.SetPos(TPoint{300, 300}, true, true);
    o.SetClassAnim(1, false);
    // 1 ms of delay, 300 of transition and 400 of the animation make 701. The main start is
    // therefore 1301 and the end 1701.
    EXPECT_EQ(o.StartAnim(0, kNowhere, TPoint{300, 400}, 0, 0), 701u);
    TAnimTiming t;
    o.GetAnimTiming(&t);
    EXPECT_EQ(t.mainStart, 1301u);
    // The direction is the plain difference from the object to the look point, (0, 100), not
    // scaled to unit length.
    EXPECT_EQ(o.GetDirY(), 100);
    RunUntil(1001);
    EXPECT_EQ(o.GetAnim(), 1);  // the transition
    RunUntil(1301);
    EXPECT_EQ(o.GetAnim(), 0);
    // The action moment at the main start sounds in that same wake-up.
    EXPECT_EQ(o.sounds, std::vector<uint32_t>{1301});
    RunUntil(1701);
    EXPECT_EQ(o.ends, std::vector<uint32_t>{1701});
  }
  {
    // Duration 0: the action moment is the main start, which is the end.
    RecObj o(Class("Dummy"));
    o.SetPos(TPoint{300, 300}, true, true);
    // The clock is shared by all these blocks and already stands at 1701, so this one starts from
    // a later round time.
    RunUntil(2000);
    EXPECT_EQ(o.StartAnim(3, kNowhere, kNowhere, 0, 0), 1u);
    // Main start, action and end all fall on 2001, so a single wake-up has to handle all three,
    // each once.
    RunUntil(2001);
    EXPECT_EQ(o.sounds, std::vector<uint32_t>{2001});
    EXPECT_EQ(o.ends, std::vector<uint32_t>{2001});
  }
  {
    RecObj o(Class("Dummy"));
    o.SetDir(0, 0);
    EXPECT_EQ(o.GetDirY(), 1);
  }
}

TEST_F(MapObjTest, ThreadDispatchAndCounts) {
  CZNMapObj plain(Class("Busy"), true, true, nullptr);
  plain.Init();
  // The scripted object of the same class below counts one thread more than this plain one.
  EXPECT_EQ(plain.GetThreadCount(), 5u);  // three behaviours + command slot + animation
  CZNScriptObj* o = New("Busy");
  EXPECT_EQ(o->GetThreadCount(), 6u);
  plain.Schedule(kInvalidThreadId, 5);
  o->Schedule(kInvalidThreadId, 5);
  RunUntil(10);
  // One line for each object: the invalid id is reported, with its decimal value, and not passed
  // on to the scripts.
  EXPECT_EQ(Count(LogText(), "Invalid thread ID: 305419896"), 2u);
  o->Delete();
}

}  // namespace
