/*
 * Checks what reported notifications do, using a running test game, a 2048 by 2048 map and a
 * registry that starts empty. Tests add types by hand, report events, advance game time, and then
 * read the counters, the entry lists and the console. A test factory replaces the zoom-map icons
 * with small counted objects, so icon lifetime is checked too. Some types carry a fake image
 * pointer, which must be cleared before the registry goes because the registry deletes its images.
 * Other tests read type files from disk.
 */
#include "game/gameplay/notifications.h"

#include <memory>
#include <string>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/map/map.h"
#include "game/objects/unit.h"
#include "os/file.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "testsupport/temp_dir.h"

namespace {

using gameplay_test::GameplayTest;

int g_liveIcons = 0;

// An icon that reads its entry when it goes, so that an entry freed first
// shows as a use after free.
class TestIcon : public NotificationIcon {
 public:
  explicit TestIcon(TZNNotificationEntry* e) : entry(e) { ++g_liveIcons; }
  ~TestIcon() override {
    --g_liveIcons;
    last = entry->expiry;
  }
  TZNNotificationEntry* entry;
  static inline uint32_t last = 0;
};

// Ignores the image, which lets the tests pass a pointer that is not an image at all.
NotificationIcon* MakeIcon(TZNNotificationEntry* e, CZNImage*, int32_t, int32_t, uint32_t) { return new TestIcon(e); }

class NotificationTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    m_map = new CZNMap(2048, 2048);
    SetCurrentMap(m_map);
    // Built directly rather than through LoadNotifications, so no file is read and the test
    // decides which types exist.
    g_userNotifications = new CZNUserNotifications();
    SetNotificationIconFactory(MakeIcon);
    g_liveIcons = 0;
  }
  void TearDown() override {
    // Unloading comes first so that the icons are gone when they are counted, and while the map
    // and game they were made under still exist.
    UnloadNotifications();
    EXPECT_EQ(g_liveIcons, 0);
    SetNotificationIconFactory(nullptr);
    SetCurrentMap(nullptr);
    delete m_map;
    GameplayTest::TearDown();
  }
  // A type with an image stand-in (any non-null pointer is never drawn
  // here: the factory ignores it), a sound and a text.
  TZNNotificationType& Type(const char* id, const char* text = "Under attack") {
    TZNNotificationType& t = g_userNotifications->types[id];
    t.image = nullptr;
    t.sound = "alarm.wav";
    t.text = text;
    return t;
  }
  // The pointer only has to be non-null to pass the check in Show. NoImages must run before the
  // registry is destroyed, or this address would be deleted as an image.
  void WithImage(TZNNotificationType& t) { t.image = reinterpret_cast<CZNImage*>(&m_fakeImage); }
  void NoImages() {
    for (auto& [id, t] : g_userNotifications->types) t.image = nullptr;
  }
  // Runs frames until game time has moved by `ms`.
  void Advance(uint32_t ms) {
    // The test clock moves 10 per frame while the loop watches game time, so game time may end
    // somewhat past the target.
    const uint32_t target = m_game->GetGameTimeValue() + ms;
    while (m_game->GetGameTimeValue() < target) {
      gameplay_test::g_now += 10;
      ASSERT_EQ(m_game->Frame(), nullptr);
    }
  }
  const NotificationCounts& Counts() { return GetNotificationCounts(); }
  std::list<TZNNotificationEntry>& Entries(const char* id) { return g_userNotifications->slots[id].entries; }

  CZNMap* m_map = nullptr;
  int m_fakeImage = 0;
};

TEST_F(NotificationTest, NearReportsMergeSilently) {
  TZNNotificationType& t = Type("building attacked");
  WithImage(t);
  ShowUserNotification("building attacked", "", 1000, 1000);
  Advance(1000);
  // A distance of 300 is inside the radius of 500, so the entry is only extended. It also stays at
  // 1000, since changepositiontime is -1. That is why the report at 1600 is 600 away and starts a
  // second entry, though it is only 300 from this one.
  ShowUserNotification("building attacked", "", 1300, 1000);
  EXPECT_EQ(Counts().sounds, 1u);
  EXPECT_EQ(Counts().iconRequests, 1u);
  EXPECT_EQ(Counts().lines, 1u);
  ASSERT_EQ(Entries("building attacked").size(), 1u);
  EXPECT_EQ(Entries("building attacked").front().expiry, m_game->GetGameTimeValue() + 2500);
  EXPECT_EQ(ConsoleLine(0), "Under attack");
  EXPECT_EQ(g_userNotifications->lastX, 1300);
  // Far enough away: a second notification of its own.
  ShowUserNotification("building attacked", "", 1600, 1000);
  EXPECT_EQ(Counts().sounds, 2u);
  EXPECT_EQ(Counts().iconRequests, 2u);
  EXPECT_EQ(Entries("building attacked").size(), 2u);
  EXPECT_EQ(Counts().lines, 1u) << "the same text as the console's last line is not printed again";
  // After the expiry the next report drops the old entries first.
  Advance(2600);
  // The wait of 2600 exceeds the activetime of 2500 for both entries, so this report clears them
  // and starts a single new one. Its own text wins over the type's.
  ShowUserNotification("building attacked", "Again", 100, 100);
  EXPECT_EQ(Entries("building attacked").size(), 1u);
  EXPECT_EQ(g_liveIcons, 1);
  EXPECT_EQ(ConsoleLine(1), "Again");
  NoImages();
}

TEST_F(NotificationTest, AbsentPositionsAndRadiusRules) {
  // Each row gives a radius, two reports and the number of entries left after both. Nearness is
  // strict: at radius 500 a distance of 499 merges and 500 does not, and at radius 0 even the same
  // spot gives two entries.
  struct Case {
    uint32_t radius;
    int32_t x1, y1, x2, y2;
    size_t entries;
  } cases[] = {
      {500, 1000, 1000, -1, -1, 1},   // no position merges into one with a position
      {500, -1, -1, 1000, 1000, 1},   // and the other way round
      {500, -1, -1, -1, -1, 2},       // two absent positions never match
      {0, 1000, 1000, 1000, 1000, 2}, // radius 0: never by distance
      {0, 1000, 1000, -1, -1, 1},
      {500, 1000, 1000, 1499, 1000, 1},
      {500, 1000, 1000, 1500, 1000, 2},
  };
  for (const Case& c : cases) {
    g_userNotifications->slots.clear();
    Type("unit attacked").suspendradius = c.radius;
    ShowUserNotification("unit attacked", "", c.x1, c.y1);
    ShowUserNotification("unit attacked", "", c.x2, c.y2);
    EXPECT_EQ(Entries("unit attacked").size(), c.entries) << c.radius << " " << c.x1 << " " << c.x2;
  }
}

TEST_F(NotificationTest, TextsIconsAndIgnoredReports) {
  TZNNotificationType& t = Type("gold lack", "");
  WithImage(t);
  // No icon is asked for out here, yet the sound is requested, the entry is made and the place is
  // remembered.
  ShowUserNotification("gold lack", "", 3000, 3000);  // outside the map
  EXPECT_EQ(Counts().iconRequests, 0u);
  EXPECT_EQ(Counts().lines, 0u) << "no text at all";
  EXPECT_EQ(Counts().sounds, 1u);
  ShowUserNotification("no such id", "text", 10, 10);
  EXPECT_EQ(Counts().sounds, 1u);
  EXPECT_EQ(g_userNotifications->lastX, 3000) << "an unknown id leaves the last position";
  g_shell.editor = true;
  ShowUserNotification("gold lack", "", 10, 10);
  g_shell.editor = false;
  EXPECT_EQ(Counts().sounds, 1u);
  EXPECT_EQ(Entries("gold lack").size(), 1u);
  // Both script functions register under their signatures.
  auto host = std::make_unique<ScriptHost>();
  ASSERT_EQ(RegisterBuiltins(host.get()), 0);
  ASSERT_EQ(RegisterNotificationFunctions(host.get()), 0);
  EXPECT_GE(host->FindFunction("UserNotification", {kScriptStr, kScriptStr, kScriptPoint, kScriptInt}), 0);
  EXPECT_GE(host->FindFunction("ShowLastNotificationPos", {}), 0);
  NoImages();
}

TEST_F(NotificationTest, ObjectsMoveTheNotificationAndDie) {
  TZNNotificationType& t = Type("hero level up");
  // A period other than -1 is needed for the recomputation below; with the default, the cached
  // place would outlast the object.
  t.changepositiontime = 100;
  WithImage(t);
  CZNScriptObj* a = Make(&m_classes[0], kMapObjUnit, 0);
  a->x = 400, a->y = 600;
  ShowUserNotificationAtObject("hero level up", "", a->handle);
  ASSERT_EQ(Entries("hero level up").size(), 1u);
  TZNNotificationEntry& e = Entries("hero level up").front();
  int32_t x, y;
  e.GetPosition(false, &x, &y);
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 600);
  EXPECT_EQ(Counts().iconRequests, 1u);
  EXPECT_EQ(g_userNotifications->lastY, 600);
  // The object goes: the next recomputation finds nothing.
  for (auto& o : m_objects)
    if (o.get() == a) o.reset();
  // The wait of 200 is past the period of 100, so the next GetPosition recomputes. The object's
  // report is still fresh, as objnotifytime is 2000, but its handle leads nowhere, so nothing is
  // averaged and -1, -1 results.
  Advance(200);
  e.GetPosition(false, &x, &y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  NoImages();
}

TEST_F(NotificationTest, UnloadDeletesIconsBeforeEntries) {
  TZNNotificationType& t = Type("pop lack");
  WithImage(t);
  ShowUserNotification("pop lack", "", 100, 100);
  ShowUserNotification("pop lack", "", 1900, 100);
  EXPECT_EQ(g_liveIcons, 2);
  NoImages();
  UnloadNotifications();
  EXPECT_EQ(g_liveIcons, 0);
  // A nonzero value shows that an icon read its entry's expiry while it was being deleted.
  EXPECT_NE(TestIcon::last, 0u);
}

class NotificationFileTest : public NotificationTest {
 protected:
  void SetUp() override {
    os::ForgetPathCache();
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    NotificationTest::SetUp();
  }
  void TearDown() override {
    NotificationTest::TearDown();
    FileMountTableFree();
  }
  TempDir dir;
  ScopedChdir cd{dir.Path()};
};

TEST_F(NotificationFileTest, ReaderDefaultsAndOverrides) {
  dir.Write("n.xml",
            "<notifications>\n"
            " <Notification ID='plain'/>\n"
            " <group><notification id='full' sound='s.wav' text='A &amp; B' objnotifytime=' 5'\n"
            "   SUSPENDRADIUS='7' activetime='+8' changepositiontime='-3' framechangetime='9x'\n"
            "   priority='4' other='1'/></group>\n"
            " <note id='ignored'/>\n"
            " <notification id='twice' priority='1'/><notification id='twice' priority='2'/>\n"
            " <notification id='bad' anim='missing.rle'/>\n"
            "</notifications>\n");
  CZNUserNotifications n;
  ASSERT_EQ(n.LoadFile("n.xml"), nullptr);
  // The four are plain, full, twice and bad: the nested element counts and the note is skipped.
  // Numbers allow leading blanks and a sign and stop at other characters, so ' 5' gives 5, '+8'
  // gives 8 and '9x' gives 9. The later twice wins, and bad is kept without an image.
  EXPECT_EQ(n.types.size(), 4u);
  const TZNNotificationType& plain = n.types["plain"];
  EXPECT_EQ(plain.objnotifytime, 2000u);
  EXPECT_EQ(plain.suspendradius, 500u);
  EXPECT_EQ(plain.activetime, 2500u);
  EXPECT_EQ(plain.changepositiontime, -1);
  EXPECT_EQ(plain.framechangetime, 100u);
  EXPECT_EQ(plain.priority, 0u);
  EXPECT_TRUE(plain.sound.empty());
  const TZNNotificationType& full = n.types["full"];
  EXPECT_EQ(full.sound, "s.wav");
  EXPECT_EQ(full.text, "A & B");
  EXPECT_EQ(full.objnotifytime, 5u);
  EXPECT_EQ(full.suspendradius, 7u);
  EXPECT_EQ(full.activetime, 8u);
  EXPECT_EQ(full.changepositiontime, -3);
  EXPECT_EQ(full.framechangetime, 9u);
  EXPECT_EQ(full.priority, 4u);
  EXPECT_EQ(n.types["twice"].priority, 2u);
  EXPECT_EQ(n.types["bad"].image, nullptr);
  dir.Write("broken.xml", "<notifications><notification id='x'");
  CZNUserNotifications m;
  EXPECT_NE(m.LoadFile("broken.xml"), nullptr);
  EXPECT_NE(m.LoadFile("absent.xml"), nullptr);
}

}  // namespace

namespace {

// Stands outside the fixture and mounts the files itself. No game is needed, because only the type
// map is read and FindSlot is not called.
TEST(NotificationContent, TheBundledFileHasATypeForEveryId) {
  os::ForgetPathCache();
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  ScopedChdir cd(DM_GAMEDATA "/folder");
  CZNUserNotifications n;
  ASSERT_EQ(n.LoadFile("data/znNotifications.xml"), nullptr);
  for (const char* id : {"note added", "note removed", "diplomacy changed", "player lost", "location message",
                         "train completed", "gold lack", "food lack", "pop lack", "building attacked",
                         "unit attacked", "hero level up", "army starving"})
    EXPECT_EQ(n.types.count(id), 1u) << id;
  EXPECT_EQ(n.types["building attacked"].suspendradius, 500u);
  EXPECT_EQ(n.types["building attacked"].activetime, 2500u);
  FileMountTableFree();
}

}  // namespace

namespace {

// Units report attacks on the local player's own units by other players.
TEST_F(NotificationTest, TheLocalPlayersUnitsReportAttacks) {
  Type("unit attacked", "A unit is under attack");
  auto own = std::make_unique<CZNUnit>(&m_classes[0], nullptr);
  auto friendly = std::make_unique<CZNUnit>(&m_classes[0], nullptr);
  auto foe = std::make_unique<CZNUnit>(&m_classes[0], nullptr);
  auto foreign = std::make_unique<CZNUnit>(&m_classes[0], nullptr);
  own->SetPlayer(0);
  friendly->SetPlayer(0);
  foe->SetPlayer(1);
  foreign->SetPlayer(2);
  own->SetPos(TPoint{500, 500}, true, false);
  foreign->SetPos(TPoint{900, 500}, true, false);
  // The silent cases run first because the counter adds up; a final 1 then shows that only the
  // last attack was reported.
  own->OnAttacked(friendly.get());
  EXPECT_EQ(Counts().sounds, 0u) << "by its own side";
  foreign->OnAttacked(foe.get());
  EXPECT_EQ(Counts().sounds, 0u) << "another player's unit";
  own->OnAttacked(foe.get());
  EXPECT_EQ(Counts().sounds, 1u);
  EXPECT_EQ(ConsoleLine(0), "A unit is under attack");
  EXPECT_EQ(g_userNotifications->lastX, 500);
}

}  // namespace

namespace {

TEST_F(NotificationTest, APositionOnlyMovesWhenTheTypeRecomputesIt) {
  struct Case {
    int32_t changepositiontime;
    uint32_t wait;
    int32_t wantX;
  } cases[] = {
      {-1, 1000, 1000},  // never: the icon stays where it appeared
      {100, 1000, 1200},  // the later report moves it
      {2000, 1000, 1000}, // not yet due
  };
  // The two reports are 200 apart, inside the radius, and activetime outlasts the wait, so the
  // second one merges. It moves the entry only if the period is over: 100 has passed after a wait
  // of 1000, 2000 has not, and -1 switches moving off.
  for (const Case& c : cases) {
    g_userNotifications->slots.clear();
    TZNNotificationType& t = Type("unit attacked");
    t.suspendradius = 500;
    t.activetime = 5000;
    t.changepositiontime = c.changepositiontime;
    // Matters for more than the icon count: Show moves a merged entry only when it has an icon.
    WithImage(t);
    ShowUserNotification("unit attacked", "", 1000, 1000);
    Advance(c.wait);
    ShowUserNotification("unit attacked", "", 1200, 1000);
    ASSERT_EQ(Entries("unit attacked").size(), 1u) << c.changepositiontime;
    int32_t x = 0, y = 0;
    Entries("unit attacked").front().GetPosition(false, &x, &y);
    EXPECT_EQ(x, c.wantX) << c.changepositiontime;
    EXPECT_EQ(y, 1000) << c.changepositiontime;
    EXPECT_EQ(Counts().iconRequests, 1u) << "merged: no second icon";
    GetNotificationCounts() = NotificationCounts();
    // The fake images are cleared before the registry is destroyed along with its icons. A fresh
    // registry then serves the next case, or the final unload in TearDown.
    NoImages();
    UnloadNotifications();
    g_userNotifications = new CZNUserNotifications();
  }
}

TEST_F(NotificationTest, TheScriptFunctionShowsOnlyToTheNumberedLocalPlayer) {
  Type("gold lack");
  ASSERT_NE(m_game->GetLocalPlayer(), nullptr);
  const int32_t local = m_game->GetLocalPlayer()->ID();
  auto host = std::make_unique<ScriptHost>();
  ASSERT_EQ(RegisterBuiltins(host.get()), 0);
  ASSERT_EQ(RegisterNotificationFunctions(host.get()), 0);
  const int32_t fn = host->FindFunction("UserNotification", {kScriptStr, kScriptStr, kScriptPoint, kScriptInt});
  ASSERT_GE(fn, 0);
  // Player numbers count from 1: 0 is nobody, local + 1 is this machine's.
  const std::pair<int32_t, uint32_t> cases[] = {{0, 0}, {local + 2, 0}, {-1, 0}, {17, 0}, {local + 1, 1}};
  for (const auto& [player, shown] : cases) {
    GetNotificationCounts() = NotificationCounts();
    uint8_t bytes[256] = {};
    ScriptStack st;
    st.base = st.sp = bytes;
    st.end = bytes + sizeof bytes;
    st.PushStr(MakeScriptString("gold lack"));
    st.PushStr(MakeScriptString("Gold is short"));
    st.PushPoint(ScriptPoint{500, 500});
    st.PushInt(player);
    host->Handler(static_cast<uint16_t>(fn)).fn(&st, nullptr);
    // Checked for the ignored player numbers too, so the arguments must be consumed even when
    // nothing is shown.
    EXPECT_EQ(st.sp, st.base) << player;
    EXPECT_EQ(Counts().sounds, shown) << player;
  }
  // Only the last case reached Show, so there is one entry in total.
  EXPECT_EQ(Entries("gold lack").size(), 1u);
}

}  // namespace
