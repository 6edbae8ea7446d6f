/*
 * Checks how players' relations, their cached bit masks, teams, saved state, control groups and
 * exploration hang together. A test sets up relations through SetDiplomacy or the script functions
 * and then reads the masks of both players, because one player's word also changes what the other
 * may see. Players are numbered from 0 in P() and in the masks, but from 1 in script calls. The
 * fixture carries the game, its sixteen players, the error list and the console, while the save
 * helpers pass a player through an in-memory binary stream.
 */
#include "game/gameplay/player.h"

#include <functional>

#include "game/gameplay/gameplay_test_support.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using gameplay_test::GameplayTest;

// Hands back what fn wrote as a string. The string is declared before the file that is told to
// fill it, and the inner block ends the stream before the bytes are returned.
std::string SaveWith(const std::function<void(CZNPersistStream*)>& fn) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    fn(&save);
    save.Close();
  }
  return bytes;
}

// Answers null when fn reads everything it wants, or the error text carried by the persist
// exception. Exceptions of other types pass through to the test.
const char* LoadWith(const std::string& bytes, const std::function<void(CZNPersistStream*)>& fn) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    fn(&load);
    return nullptr;
  } catch (const CZNPersistException& e) {
    return e.error;
  }
}

class PlayerTest : public GameplayTest {
 protected:
  // Takes script numbers, which start at 1: Set(name, 1, 2, on) works on P(0) and P(1).
  int32_t Set(const char* name, int32_t p1, int32_t p2, bool on) {
    return CallNative(RegisterDiplomacyFunctions, name, {kScriptInt, kScriptInt, kScriptBool}, {p1, p2}, on);
  }
  int32_t Get(const char* name, int32_t p1, int32_t p2) {
    return CallNative(RegisterDiplomacyFunctions, name, {kScriptInt, kScriptInt}, {p1, p2});
  }
  // Gives the notification a sound, so that the sounds counter can stand for the number of
  // notifications shown.
  void AddDiplomacyType() {
    g_userNotifications = new CZNUserNotifications();
    g_userNotifications->types["diplomacy changed"].sound = "dipl.wav";
  }
};

TEST_F(PlayerTest, SetIdSetsMasksAndOwnRelation) {
  CZNPlayer p;
  p.SetID(3);
  // A player's bit is 1 << id, so id 3 gives 8. The enemy mask starts as all sixteen bits but that
  // one: 0xFFFF without 8 is 0xFFF7.
  EXPECT_EQ(p.playerflag, 8u);
  EXPECT_EQ(p.enemyflags, 0xFFF7u);
  for (uint32_t m : {p.viewflags, p.seeflags, p.supportflags, p.controlflags}) EXPECT_EQ(m, 8u);
  // 53 is 0x35, the full set of relation bits that the cease-fire test below takes apart.
  EXPECT_EQ(p.relations[3], 53);
  EXPECT_EQ(p.selection.owner, &p);
  for (const CZNSelection& g : p.groups) EXPECT_EQ(g.owner, &p);
}

TEST_F(PlayerTest, ShareViewAndCeaseFireThroughScripts) {
  Set("DiplShareView", 1, 2, true);
  // Sharing is one way and kept on both sides: the giver's viewflags gain the receiver's bit (1 |
  // 2 = 3), and the receiver's seeflags gain the giver's (2 | 1 = 3). The opposite pair of masks
  // stays at each player's own bit.
  EXPECT_EQ(P(0)->viewflags, 0x3u);
  EXPECT_EQ(P(1)->seeflags, 0x3u);
  EXPECT_EQ(P(1)->viewflags, 0x2u);
  EXPECT_EQ(P(0)->seeflags, 0x1u);
  EXPECT_EQ(Get("DiplGetShareView", 1, 2), 1);
  EXPECT_EQ(Get("DiplGetShareView", 2, 1), 0);

  // Script players 2 and 5 are P(1) and P(4), so the mask bit to watch is 1 << 4 = 0x10. Taking
  // back the cease-fire turns the word 0x35 into 0x34 and sets the enemy bit, leaving the other
  // grants alone.
  P(1)->SetDiplomacy(P(4), 0x35);
  EXPECT_EQ(P(1)->enemyflags & 0x10, 0u);
  Set("DiplCeaseFire", 2, 5, false);
  EXPECT_EQ(P(1)->relations[4], 0x34);
  EXPECT_EQ(P(1)->enemyflags & 0x10, 0x10u);
  EXPECT_EQ(P(1)->viewflags & 0x10, 0x10u);
  EXPECT_EQ(P(1)->supportflags & 0x10, 0x10u);
  EXPECT_EQ(P(1)->controlflags & 0x10, 0x10u);
  Set("DiplShareControl", 2, 5, false);
  Set("DiplShareSupport", 2, 5, false);
  // With control and support also withdrawn, 0x34 drops to 0x10, the shared view. This 0x10 is a
  // relation bit and only happens to equal player 4's mask bit.
  EXPECT_EQ(P(1)->relations[4], 0x10);
  EXPECT_EQ(P(1)->controlflags & 0x10, 0u);
  EXPECT_EQ(P(1)->supportflags & 0x10, 0u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(PlayerTest, AreAllied) {
  P(0)->allied = P(1)->allied = 1;
  // A player is allied with itself without any setup. Two different players need the allied flag
  // on both and a cease-fire in both directions, which the next steps add and remove one at a
  // time.
  EXPECT_TRUE(DiplAreAllied(4, 4));
  P(0)->SetDiplomacy(P(1), kRelCeaseFire);
  EXPECT_FALSE(DiplAreAllied(1, 2));
  P(1)->SetDiplomacy(P(0), kRelCeaseFire);
  EXPECT_TRUE(DiplAreAllied(1, 2));
  P(1)->allied = 0;
  EXPECT_FALSE(DiplAreAllied(1, 2));
  EXPECT_FALSE(DiplAreAllied(0, 2));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Function \"DiplAreAllied\": Player number should be between 1 and 16");
  EXPECT_EQ(Console()->GetUsedLines(), 0) << "DiplAreAllied prints no console line";
}

TEST_F(PlayerTest, OutOfRangeNumbersReportAndChangeNothing) {
  struct Case {
    const char* name;
    bool setter;
    int32_t p1, p2;
  } cases[] = {{"DiplGetCeaseFire", false, 0, 3},   {"DiplGetShareView", false, 1, 17},
               {"DiplCeaseFire", true, 17, 1},      {"DiplShareView", true, -1, 2},
               {"DiplShareControl", true, 2, 0},    {"DiplShareSupport", true, 16, 99},
               {"DiplGetShareSupport", false, 0, 0}, {"DiplGetShareControl", false, 3, 20}};
  for (const Case& c : cases) {
    // Errors are cleared for each case so that exactly one is expected. Console lines pile up
    // instead, so the count taken before the call is the index of the line the call adds.
    errors.clear();
    const int32_t before = Console()->GetUsedLines();
    const int32_t r = c.setter ? Set(c.name, c.p1, c.p2, true) : Get(c.name, c.p1, c.p2);
    if (!c.setter) {
      EXPECT_EQ(r, 0) << c.name;
    }
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_EQ(errors[0], std::string("Function ") + c.name + ": Player number should be between 1 and 16");
    ASSERT_EQ(Console()->GetUsedLines(), before + 1);
    EXPECT_EQ(ConsoleLine(before), "(called for players " + std::to_string(c.p1) + " and " + std::to_string(c.p2) + ")");
  }
  // Each player's word about itself must still hold its starting value after all the rejected
  // calls.
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(P(i)->relations[i], 53);
}

TEST_F(PlayerTest, ClearDiplomacyShowsOneNotificationPerPair) {
  AddDiplomacyType();
  P(0)->SetDiplomacy(P(1), 0x35);
  P(2)->SetDiplomacy(P(2), 0);  // a player's own word is never written
  // Resets the counters after the setup calls, so that only what ClearDiplomacy shows is counted.
  GetNotificationCounts() = NotificationCounts();
  ASSERT_TRUE(m_game->IsDataReady());
  ClearDiplomacy();
  // Sixteen players times sixteen targets make 256: pairs of a player with itself count too, as do
  // pairs whose relation was already 0.
  EXPECT_EQ(GetNotificationCounts().sounds, 256u);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(P(i)->enemyflags, ~(1u << i) & 0xFFFF);
    EXPECT_EQ(P(i)->viewflags, 1u << i);
    EXPECT_EQ(P(i)->seeflags, 1u << i);
    for (int32_t j = 0; j < 16; ++j) EXPECT_EQ(P(i)->relations[j], i == j ? 53 : 0);
  }
  // The editor flag is global, so it is put back before the check that follows.
  g_shell.editor = true;
  ClearDiplomacy();
  g_shell.editor = false;
  EXPECT_EQ(GetNotificationCounts().sounds, 256u) << "no notification in the editor";
}

TEST_F(PlayerTest, OnlyLocalControlChangesRefreshSelections) {
  ASSERT_EQ(m_game->GetLocalPlayer(), P(0));
  const uint32_t start = GetSelectionRefreshRequests();
  P(2)->SetDiplomacy(P(3), kRelShareControl);
  EXPECT_EQ(GetSelectionRefreshRequests(), start) << "remote players";
  P(0)->SetDiplomacy(P(3), kRelShareView);
  EXPECT_EQ(GetSelectionRefreshRequests(), start) << "no control change";
  // The local player is on the receiving end here and on the giving end in the last step. Either
  // way a changed control bit asks for one refresh.
  P(3)->SetDiplomacy(P(0), kRelShareControl);
  EXPECT_EQ(GetSelectionRefreshRequests(), start + 1);
  P(3)->SetDiplomacy(P(0), kRelShareControl | kRelCeaseFire);
  EXPECT_EQ(GetSelectionRefreshRequests(), start + 1) << "control bit unchanged";
  P(0)->SetDiplomacy(P(5), kRelShareControl);
  EXPECT_EQ(GetSelectionRefreshRequests(), start + 2);
}

TEST_F(PlayerTest, TeamValidity) {
  for (int32_t i = 0; i < 16; ++i) P(i)->allied = 1;
  P(0)->SetDiplomacy(P(1), kRelCeaseFire);
  P(1)->SetDiplomacy(P(0), kRelCeaseFire);
  P(14)->allied = 0;
  P(2)->allied = 0;
  struct Case {
    std::vector<int32_t> members;
    bool valid;
  } cases[] = {
      {{}, true},
      {{2}, true},          // a single record, even not allied
      {{0, 1}, true},       // allied and at peace both ways
      {{0, 3}, false},      // at war
      {{0, 2}, false},      // player 2 takes no part in alliances
      {{0, 1, 14}, false},  // 14 need not be allied, but it is at war with 0
  };
  for (const Case& c : cases) {
    std::vector<CZNPlayer*> team;
    for (int32_t m : c.members) team.push_back(P(m));
    EXPECT_EQ(IsTeamValid(team), c.valid) << c.members.size();
  }
  // Only player 14's word towards 0 and 1 changes. Neither of them has granted 14 a cease-fire, so
  // the team becomes valid on 14's side of the relation alone.
  P(14)->SetDiplomacy(P(0), kRelCeaseFire);
  P(14)->SetDiplomacy(P(1), kRelCeaseFire);
  EXPECT_TRUE(IsTeamValid({P(0), P(1), P(14)})) << "14's own allied flag is not read";
  P(0)->SetDiplomacy(P(14), 0);
  EXPECT_TRUE(IsTeamValid({P(0), P(1), P(14)})) << "nobody's enemy bit of 14 counts";
}

TEST_F(PlayerTest, PersistRoundTripKeepsMasksAsStored) {
  CZNPlayer* p = P(4);
  p->SetDiplomacy(P(1), 0x35);
  // This is the bit of player 15, to whom player 4 has granted nothing. Masks rebuilt from the
  // relations on loading would lose it.
  p->viewflags |= 0x8000;  // a cache value no relation explains stays as stored
  p->playername = "Brennus";
  p->status = kPlayerPlaying;
  p->SetColor(0x1234);
  p->race = 1;
  p->control = 2;
  p->startpoint = TPoint{300, 700};
  p->allied = 1;
  p->expmodifier = -7;
  // The top and bottom bits are both set, so the word survives only if all 32 bits are stored.
  p->relations[9] = static_cast<int32_t>(0x80000001u);
  const std::string bytes = SaveWith([&](CZNPersistStream* s) { p->Persist(s); });
  CZNPlayer q;
  ASSERT_EQ(LoadWith(bytes, [&](CZNPersistStream* s) { q.Persist(s); }), nullptr);
  EXPECT_EQ(q.ID(), 4);
  EXPECT_EQ(q.playerflag, p->playerflag);
  EXPECT_EQ(q.viewflags, p->viewflags);
  EXPECT_EQ(q.seeflags, p->seeflags);
  EXPECT_EQ(q.enemyflags, p->enemyflags);
  EXPECT_EQ(q.supportflags, p->supportflags);
  EXPECT_EQ(q.controlflags, p->controlflags);
  for (int32_t j = 0; j < 16; ++j) EXPECT_EQ(q.relations[j], p->relations[j]);
  EXPECT_EQ(q.playername, "Brennus");
  EXPECT_EQ(q.status, kPlayerPlaying);
  EXPECT_EQ(q.color, 0x1234u);
  EXPECT_EQ(q.shades[10], p->shades[10]) << "the ramp is rebuilt";
  EXPECT_EQ(q.race, 1);
  EXPECT_EQ(q.control, 2);
  EXPECT_EQ(q.startpoint.x, 300);
  EXPECT_EQ(q.startpoint.y, 700);
  EXPECT_EQ(q.allied, 1);
  EXPECT_EQ(q.expmodifier, -7);
  // q stands outside the game's player list, yet its selection belongs to P(4): the owner is found
  // through the loaded id, not taken from the object being loaded.
  EXPECT_EQ(q.selection.owner, P(4));
  // Saving the loaded copy again must give identical bytes, which also covers stored fields not
  // compared above.
  EXPECT_EQ(SaveWith([&](CZNPersistStream* s) { q.Persist(s); }), bytes);
  // Every truncation fails cleanly.
  for (size_t n = 0; n < bytes.size(); n += 7) {
    CZNPlayer r;
    EXPECT_NE(LoadWith(bytes.substr(0, n), [&](CZNPersistStream* s) { r.Persist(s); }), nullptr) << n;
  }
}

TEST_F(PlayerTest, SelectGroupAddsCommandableGroups) {
  CZNScriptClass& cls = m_classes[0];
  CZNScriptObj* a = Make(&cls, kMapObjUnit, 0);
  CZNScriptObj* b = Make(&cls, kMapObjUnit, 0);
  CZNScriptObj* enemy = Make(&cls, kMapObjUnit, 1);
  P(0)->groups[2].Add(a->handle);
  P(0)->groups[2].Add(b->handle);
  P(0)->groups[3].Add(enemy->handle);
  P(0)->selection.Add(enemy->handle);
  // 0x102 picks the same group as 2. Without adding, the enemy selected beforehand is replaced by
  // the group.
  P(0)->SelectGroup(0x102, false);
  EXPECT_EQ(P(0)->selection.handles, (std::vector<uint16_t>{a->handle, b->handle}));
  P(0)->SelectGroup(3, false);
  EXPECT_EQ(P(0)->selection.Count(), 0) << "an uncommandable group only clears";
  P(0)->selection.Add(a->handle);
  // Adding a group skips members already selected: a stays single and first, and b follows.
  P(0)->SelectGroup(2, true);
  EXPECT_EQ(P(0)->selection.handles, (std::vector<uint16_t>{a->handle, b->handle}));
}

}  // namespace

namespace {

TEST_F(PlayerTest, RecreateExplorationExploresEveryPlayerFromItsOwnSight) {
  auto* map = new CZNMap(4096, 4096);
  SetCurrentMap(map);
  CZNScriptObj* a = Make(&m_classes[0], kMapObjUnit, 0);
  a->sight = 300;
  a->SetPos(TPoint{1000, 1000}, true, true);
  CZNScriptObj* c = Make(&m_classes[0], kMapObjUnit, 2);
  c->sight = 300;
  c->SetPos(TPoint{3000, 3000}, true, true);
  P(0)->SetDiplomacy(P(1), kRelShareView);  // player 1 sees what player 0 sees
  // The grant must have reached player 1's seeflags before exploration is rebuilt, since that is
  // how player 1 comes to know player 0's surroundings.
  ASSERT_EQ(P(1)->seeflags & 1u, 1u);
  RecreateExploration();
  ASSERT_NE(map->exploration, nullptr);
  struct Case {
    TPoint at;
    int32_t player;
    bool explored;
  } cases[] = {
      {{1000, 1000}, 0, true},  {{1000, 1000}, 1, true},  {{1000, 1000}, 2, false},
      {{3000, 3000}, 2, true},  {{3000, 3000}, 0, false}, {{3000, 3000}, 1, false},
      {{2000, 2000}, 0, false}, {{2000, 2000}, 3, false},
  };
  // The point (2000, 2000) is about 1414 away from either unit, far beyond their sight of 300, so
  // it stays dark.
  for (const Case& k : cases)
    EXPECT_EQ(map->exploration->IsExplored(k.at, k.player), k.explored) << k.at.x << " " << k.player;
  // Without a map nothing happens.
  m_objects.clear();
  // The map stops being the current one before it is deleted, so the last call finds null and not
  // a dangling pointer.
  SetCurrentMap(nullptr);
  delete map;
  RecreateExploration();
}

}  // namespace
