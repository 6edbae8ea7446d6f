/*
 * Runs an AmbientSoundHandle against a fake view, a fake map and a real sound manager that plays
 * small generated WAV files. The tests paint water, wood and hidden cells or place objects, then
 * move the view or let sounds end, and check the chosen kinds and the file names on the two
 * channels. Time advances only through the manager's Step, so the tests decide when a sound ends.
 * The fixture registers the fakes before it creates the manager and the handle.
 */
#include "sound/ambient_sound.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "sound/sound_manager.h"
#include "sound/sound_mixer.h"
#include "sound/sound_test_support.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr int32_t kCells = 64;  // the fake map is 64 x 64 cells of 64 units

// The view shows map (0, 0)-(1279, 1279) at screen position (x, y) = (0, 0);
// the scanned cells are 3..16 in both directions (14 x 14 = 196).
class FakeView : public CSoundView {
 public:
  bool GetViewRect(TRect* rect) override {
    *rect = screen;
    return true;
  }
  // Leaves the rectangle unchanged, so screen and map coordinates are the same here.
  void ScreenRectToMap(TRect*) override {}
  TRect screen{0, 0, 1279, 1279};
};

// The map is three flat grids stored row by row, plus a list of objects. Assigning a new FakeWorld
// resets the contents while the registered address stays valid.
class FakeWorld : public CAmbientWorld {
 public:
  // central is the handle returned as the settlement's central building, with 0xFFFF for none.
  struct Object {
    uint16_t handle;
    TPoint position;
    uint32_t flags;
    bool visible;
    const char* loop;
    const char* shot;
    uint16_t central;
  };
  FakeWorld() : terrain(kCells * kCells, 0), decor(kCells * kCells, 0), explored(kCells * kCells, 1) {}

  // Valid for coordinates 0..4095 only. The first scanned point (192, 192) maps to 3 * 64 + 3 =
  // 195.
  static size_t Cell(int32_t x, int32_t y) { return size_t(y / 64) * kCells + size_t(x / 64); }
  // Sets a property on `count` scanned cells, row by row from cell (3, 3).
  static void Mark(std::vector<uint16_t>& grid, int count, uint16_t value) {
    // Wraps after 14 cells: i = 13 is cell (16, 3) and i = 14 is cell (3, 4). A count of 196 fills
    // the whole scanned square.
    for (int i = 0; i < count; ++i) grid[size_t(3 + i / 14) * kCells + size_t(3 + i % 14)] = value;
  }

  TRect GetMapRect() override { return TRect{0, 0, kCells * 64 - 1, kCells * 64 - 1}; }
  bool IsExplored(int32_t x, int32_t y) override {
    // Records the calling thread, which lets a test prove where the scan ran.
    callers.insert(std::this_thread::get_id());
    return explored[Cell(x, y)] != 0;
  }
  uint16_t GetTerrainType(int32_t x, int32_t y) override { return terrain[Cell(x, y)]; }
  uint16_t GetDecor(int32_t x, int32_t y) override { return decor[Cell(x, y)]; }
  const char* GetDecorText(uint16_t type, uint32_t which) override {
    // The rows cover null and empty texts, a match in each of the three columns, and capitals that
    // must not match.
    static const char* const texts[][3] = {
        {"Grass", "Ground", nullptr}, {"Pine tree", "Plants", ""}, {"Shrub", "Bushes", ""},
        {"TREE", "BUSH", "Rock"},    {"Rock", "Stones", "Trees"},
    };
    return type < 5 ? texts[type][which] : nullptr;
  }
  void ForEachObjectInRect(const TRect& rect, void (*visit)(void*, uint16_t), void* user) override {
    for (const Object& o : objects) {
      if (o.position.InRect(rect)) visit(user, o.handle);
    }
  }
  // The getters below use the result without a null test, so each handle a test names as a central
  // building must also be in the objects list.
  const Object* Find(uint16_t handle) const {
    for (const Object& o : objects) {
      if (o.handle == handle) return &o;
    }
    return nullptr;
  }
  TPoint GetObjectPosition(uint16_t h) override { return Find(h)->position; }
  uint32_t GetObjectFlags(uint16_t h) override { return Find(h)->flags; }
  bool IsVisibleToLocalPlayer(uint16_t h) override { return Find(h)->visible; }
  const char* GetClassText(uint16_t h, const char* key) override {
    const Object* o = Find(h);
    // Any key other than "ambient_sound1" is answered with the one-shot text.
    return std::string(key) == "ambient_sound1" ? o->loop : o->shot;
  }
  uint16_t GetSettlementCentralBuilding(uint16_t h) override { return Find(h)->central; }

  std::vector<uint16_t> terrain, decor, explored;
  std::vector<Object> objects;
  std::set<std::thread::id> callers;
};

// Builds a temporary sound folder and works inside it. m_dir is declared before m_chdir because
// m_chdir is initialised from its path, and members are built in declaration order.
class AmbientSoundTest : public ::testing::Test {
 protected:
  AmbientSoundTest() : m_chdir(m_dir.Path()) {
    FileMountTableInit(4);
    EXPECT_EQ(MountWin32FileService(), nullptr);
    const char* kinds[] = {"Forest", "Plains", "Sea"};
    for (const char* kind : kinds) {
      // Only entities ending in "spring" are created, so another suffix finds no sound.
      Sound(std::string("Ambient") + kind + "spring", std::string(kind) + "_loop.wav");
      Sound(std::string("Sound") + kind + "spring", std::string(kind) + "_shot.wav");
    }
    Sound("MillLoopspring", "mill_loop.wav");
    Sound("MillShotspring", "mill_shot.wav");
    Sound("FarmLoopspring", "farm_loop.wav");
    Sound("FarmShotspring", "farm_shot.wav");
    // One Ambient and one Ambient2 channel give the loop channel 0 and the one-shot channel 1.
    m_dir.Write("Config.ini", "[SoundConfig]\r\nSound=1\r\n[SoundChannels]\r\nAmbient=1\r\n"
                              "Ambient2=1\r\nUnitFight=2\r\n");
    SetSoundView(&m_view);
    SetAmbientWorld(&m_world);
    // Needs the registered world, whose decor texts it reads.
    TagAmbientTerrains();
    m_manager = new CZNSoundManager();
    // Looks up its channels in the manager while being constructed, so the manager has to come
    // first.
    m_ambient = new AmbientSoundHandle();
    m_ambient->SetSuffix("spring");
    // A fixed seed makes the choice between primary and secondary one-shots repeatable.
    m_ambient->GetRandom().SetSeed(3);
  }
  ~AmbientSoundTest() override {
    // May already be null when a test deleted the handle itself; deleting null does nothing.
    delete m_ambient;
    delete m_manager;
    // The fakes are members of the fixture, so their addresses must be withdrawn before they are
    // destroyed.
    SetAmbientWorld(nullptr);
    SetSoundView(nullptr);
    FileMountTableFree();
  }
  // An entity of one file: a short tone of 1500 frames.
  void Sound(const std::string& entity, const std::string& file) {
    // The tone is short enough to finish within one Step(2048), or within two of Step(1024).
    m_dir.Write(file, soundtest::MakeWav(1, 44100, 16, std::vector<int16_t>(1500, 100)));
    m_dir.Write("data/sound entities/" + entity + ".xml",
                "<entity><sound file=\"" + file + "\" frequency=\"100\"/></entity>");
  }
  // Gives the name of the playing file, not of the entity, and an empty string when the channel is
  // absent or silent.
  const char* Playing(uint16_t channel) {
    if (channel == AmbientSoundHandle::kNoChannel) return "";
    const CSound* sound = m_manager->GetChannel(channel)->GetCurrentSound();
    return sound ? sound->GetName() : "";
  }
  std::string Loop() { return Playing(m_ambient->GetLoopChannel()); }
  std::string Shot() { return Playing(m_ambient->GetOneShotChannel()); }

  TempDir m_dir;
  ScopedChdir m_chdir;
  FakeView m_view;
  FakeWorld m_world;
  CZNSoundManager* m_manager = nullptr;
  AmbientSoundHandle* m_ambient = nullptr;
};

TEST_F(AmbientSoundTest, WoodedDecorNeedsTreeOrBushInLowerCase) {
  EXPECT_FALSE(IsWoodedDecor(0));
  EXPECT_TRUE(IsWoodedDecor(1));   // "Pine tree"
  EXPECT_TRUE(IsWoodedDecor(2));   // group "Bushes"
  EXPECT_FALSE(IsWoodedDecor(3));  // "TREE", "BUSH"
  EXPECT_TRUE(IsWoodedDecor(4));   // subgroup "Trees"
  // Type 200 has no texts at all, so all three lookups return null.
  EXPECT_FALSE(IsWoodedDecor(200));
}

TEST_F(AmbientSoundTest, TakesTheLastAmbientChannels) {
  EXPECT_EQ(g_ambientSound, m_ambient);
  EXPECT_EQ(m_ambient->GetLoopChannel(), 0);
  EXPECT_EQ(m_ambient->GetOneShotChannel(), 1);
  EXPECT_FALSE(m_ambient->IsRunning());
}

TEST_F(AmbientSoundTest, TheViewChoosesTheAmbience) {
  // The counts sit on both sides of the limits in ChooseAmbience. With 196 cells the hidden limit
  // is 147: 148 hidden cells silence the view, while 147 do not and leave 49 water cells, enough
  // for sea.
  struct Case {
    const char* what;
    int water, wooded, hidden;
    int32_t primary, secondary;
  } cases[] = {
      {"open sea", 196, 0, 0, AmbientSoundHandle::kSea, AmbientSoundHandle::kSea},
      {"12 water, 3 wooded", 12, 3, 0, AmbientSoundHandle::kPlains, AmbientSoundHandle::kPlains},
      {"20 water, 7 wooded", 20, 7, 0, AmbientSoundHandle::kSea, AmbientSoundHandle::kForest},
      {"20 water, 2 wooded", 20, 2, 0, AmbientSoundHandle::kSea, AmbientSoundHandle::kPlains},
      {"10 wooded", 0, 10, 0, AmbientSoundHandle::kForest, AmbientSoundHandle::kForest},
      {"5 wooded", 0, 5, 0, AmbientSoundHandle::kForest, AmbientSoundHandle::kPlains},
      {"unexplored", 196, 0, 148, AmbientSoundHandle::kNone, AmbientSoundHandle::kNone},
      {"three quarters hidden", 196, 0, 147, AmbientSoundHandle::kSea, AmbientSoundHandle::kSea},
  };
  int32_t x = 0;
  for (const Case& c : cases) {
    m_world = FakeWorld();
    FakeWorld::Mark(m_world.terrain, c.water, 13);
    // Wooded cells from the far end, so that they do not hide the water.
    for (int i = 0; i < c.wooded; ++i) m_world.decor[size_t(16) * kCells + size_t(16 - i)] = 1;
    // Hidden cells replace water cells first.
    std::vector<uint16_t> hidden(kCells * kCells, 0);
    FakeWorld::Mark(hidden, c.hidden, 1);
    for (size_t i = 0; i < hidden.size(); ++i) m_world.explored[i] = hidden[i] ? 0 : 1;
    // The position has to differ on each pass, because an unchanged one returns before choosing.
    // The handle is not running, so only the kinds change and no sound starts.
    m_ambient->Update(++x, 0);
    EXPECT_EQ(m_ambient->GetPrimaryKind(), c.primary) << c.what;
    EXPECT_EQ(m_ambient->GetSecondaryKind(), c.secondary) << c.what;
  }
}

TEST_F(AmbientSoundTest, ResetPlaysTheLoopAndAOneShotOfTheView) {
  FakeWorld::Mark(m_world.terrain, 196, 13);
  ResetAmbientSound();
  EXPECT_TRUE(m_ambient->IsRunning());
  EXPECT_EQ(Loop(), "Sea_loop.wav");
  EXPECT_EQ(Shot(), "Sea_shot.wav");
  // A second reset while running changes nothing.
  const CSound* loop = m_manager->GetChannel(0)->GetCurrentSound();
  ResetAmbientSound();
  EXPECT_EQ(m_manager->GetChannel(0)->GetCurrentSound(), loop);
}

TEST_F(AmbientSoundTest, MovingWithoutAChangeRestartsNothing) {
  FakeWorld::Mark(m_world.terrain, 196, 13);
  ResetAmbientSound();
  const CSound* loop = m_manager->GetChannel(0)->GetCurrentSound();
  const CSound* shot = m_manager->GetChannel(1)->GetCurrentSound();
  // The first call is a real move that chooses sea again; the second has the same position and
  // returns early. Neither may replace a sound.
  UpdateAmbientSound(64, 64);
  UpdateAmbientSound(64, 64);
  EXPECT_EQ(m_manager->GetChannel(0)->GetCurrentSound(), loop);
  EXPECT_EQ(m_manager->GetChannel(1)->GetCurrentSound(), shot);
}

TEST_F(AmbientSoundTest, TheEndOfTheLoopRestartsTheRightAmbienceOnTheMainThread) {
  FakeWorld::Mark(m_world.terrain, 196, 13);
  ResetAmbientSound();
  EXPECT_EQ(Loop(), "Sea_loop.wav");
  const CSound* first = m_manager->GetChannel(0)->GetCurrentSound();
  // The sea loop ends: the same ambience goes on with a new sound.
  m_manager->Step(2048);
  EXPECT_EQ(Loop(), "Sea_loop.wav");
  EXPECT_NE(m_manager->GetChannel(0)->GetCurrentSound(), first);
  // The land dries up while the view rests: an update at the same position
  // only asks for a new choice, which the loop's next end makes.
  m_world = FakeWorld();
  // Decor type 1 is "Pine tree", so the whole scanned square is now wooded and dry.
  FakeWorld::Mark(m_world.decor, 196, 1);
  m_world.callers.clear();
  // Reset already stored (0, 0), the corner of the fake view, so this call only sets the recompute
  // flag.
  UpdateAmbientSound(0, 0);
  EXPECT_EQ(Loop(), "Sea_loop.wav");
  m_manager->Step(2048);
  EXPECT_EQ(Loop(), "Forest_loop.wav");
  EXPECT_EQ(m_ambient->GetPrimaryKind(), AmbientSoundHandle::kForest);
  // Exactly one thread, the test's own, asked about explored cells during the new choice.
  EXPECT_EQ(m_world.callers, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(AmbientSoundTest, OneShotsFollowEachOtherAndMixTheTwoKinds) {
  // 20 water and 7 wooded cells give sea as the primary and forest as the secondary kind. The view
  // rests, so the mix comes only from the draw in PlayOneShot.
  FakeWorld::Mark(m_world.terrain, 20, 13);
  for (int i = 0; i < 7; ++i) m_world.decor[size_t(16) * kCells + size_t(16 - i)] = 1;
  ResetAmbientSound();
  EXPECT_EQ(Loop(), "Sea_loop.wav");
  std::set<std::string> shots;
  // Forty steps cover many one-shots, enough for both names to turn up with the fixed seed.
  for (int i = 0; i < 40; ++i) {
    m_manager->Step(1024);
    shots.insert(Shot());
  }
  EXPECT_TRUE(shots.count("Sea_shot.wav"));
  EXPECT_TRUE(shots.count("Forest_shot.wav"));
  EXPECT_FALSE(shots.count(""));  // the chain never breaks
}

TEST_F(AmbientSoundTest, AnUnexploredViewStopsBothChannels) {
  FakeWorld::Mark(m_world.terrain, 196, 13);
  ResetAmbientSound();
  ASSERT_EQ(Loop(), "Sea_loop.wav");
  std::fill(m_world.explored.begin(), m_world.explored.end(), 0);
  // The new x makes Update choose again at once; the same position would have waited for a sound
  // to end.
  UpdateAmbientSound(128, 0);
  EXPECT_EQ(m_ambient->GetPrimaryKind(), AmbientSoundHandle::kNone);
  EXPECT_EQ(Loop(), "");
  EXPECT_EQ(Shot(), "");
  EXPECT_EQ(m_manager->GetMixer()->ActiveVoiceCount(), 0u);
}

TEST_F(AmbientSoundTest, TheNearestVisibleSoundSourcePlaysItsClassSounds) {
  FakeWorld::Mark(m_world.terrain, 196, 13);
  const uint32_t source = 0x800000;
  // The scanned area is centred near (640, 640). Object 5 is about 40 and 20 units away, a squared
  // distance near 2000, and object 4 about 260 each way, near 135200. Object 5 therefore wins and
  // plays the texts of object 6, which lies outside the area itself.
  m_world.objects = {
      {1, {640, 640}, source, false, "FarmLoop", "FarmShot", 0xFFFF},   // not visible
      {2, {645, 640}, 0, true, "FarmLoop", "FarmShot", 0xFFFF},         // no sound source
      {3, {700, 700}, source, true, "*", "*", 0xFFFF},                  // no settlement
      {4, {900, 900}, source, true, "FarmLoop", "FarmShot", 0xFFFF},
      {5, {600, 620}, source, true, "*", "*", 6},                       // uses its centre
      {6, {3000, 3000}, 0, true, "MillLoop", "MillShot", 0xFFFF},
      {7, {620, 600}, source, true, "*", "*", 8},                       // centre text is "*"
      {8, {3000, 3000}, 0, true, "*x", "*x", 0xFFFF},
  };
  ResetAmbientSound();
  EXPECT_EQ(m_ambient->GetPrimaryKind(), AmbientSoundHandle::kSource);
  EXPECT_STREQ(m_ambient->GetSourceLoopName(), "MillLoop");
  EXPECT_EQ(Loop(), "mill_loop.wav");
  EXPECT_EQ(Shot(), "mill_shot.wav");
  // The building goes: the next nearest source's sounds replace it.
  m_world.objects.erase(m_world.objects.begin() + 4);
  // The kind stays kSource, so the loop is replaced only because its text differs from the
  // previous one.
  UpdateAmbientSound(1, 1);
  EXPECT_STREQ(m_ambient->GetSourceLoopName(), "FarmLoop");
  EXPECT_EQ(Loop(), "farm_loop.wav");
  EXPECT_EQ(Shot(), "farm_shot.wav");
}

TEST_F(AmbientSoundTest, AMissingSeasonEntityPlaysNothing) {
  // The kind is chosen from the map alone, so a missing entity shows up as silence and not as
  // another kind.
  m_ambient->SetSuffix("winter");
  FakeWorld::Mark(m_world.decor, 196, 1);
  ResetAmbientSound();
  EXPECT_EQ(m_ambient->GetPrimaryKind(), AmbientSoundHandle::kForest);
  EXPECT_EQ(m_manager->PlaySound("AmbientForestwinter", 700, 2, -1, -1, 0, 100),
            ERR_UNKNOWNSOUNDFILEEXT);
  EXPECT_EQ(Loop(), "");
  EXPECT_EQ(Shot(), "");
}

TEST_F(AmbientSoundTest, StopEndsTheChainAndTheLoop) {
  FakeWorld::Mark(m_world.terrain, 196, 13);
  ResetAmbientSound();
  m_ambient->Stop();
  EXPECT_FALSE(m_ambient->IsRunning());
  EXPECT_EQ(Loop(), "");
  EXPECT_EQ(Shot(), "");
  EXPECT_STREQ(m_ambient->GetSuffix(), "");
  // Both return at once after Stop, as they would if a late end notification arrived.
  m_ambient->PlayLoop();
  m_ambient->PlayOneShot();
  EXPECT_EQ(m_manager->GetMixer()->ActiveVoiceCount(), 0u);
  delete m_ambient;
  // Keeps the fixture's destructor from deleting the handle a second time.
  m_ambient = nullptr;
  EXPECT_EQ(g_ambientSound, nullptr);
}

TEST_F(AmbientSoundTest, WithoutViewOrWorldNothingIsChosen) {
  SetSoundView(nullptr);
  // Without a view the handle still counts as running, but ChooseAmbience returns early and both
  // kinds stay kNone.
  ResetAmbientSound();
  EXPECT_TRUE(m_ambient->IsRunning());
  EXPECT_EQ(m_ambient->GetPrimaryKind(), AmbientSoundHandle::kNone);
  SetSoundView(&m_view);
  SetAmbientWorld(nullptr);
  // Now the view is back and the world is missing, and the new position gets the call past the
  // unchanged-position test.
  UpdateAmbientSound(5, 5);
  EXPECT_EQ(m_ambient->GetPrimaryKind(), AmbientSoundHandle::kNone);
  EXPECT_EQ(Loop(), "");
}

}  // namespace
