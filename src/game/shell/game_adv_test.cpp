// The adventure game over a pack of two maps: the party travels from m1 to
// m2 and back; m1 comes back from its stored world with its objects, the
// named party unit takes its placeholder's handle back, the unnamed one a
// new one, an army unit gets "attach", the party stands together; refused
// and unplaceable changes; the two save forms.
#include "game/shell/game_adv.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/int_math.h"
#include "game/objects/area.h"
#include "game/objects/cmd.h"
#include "game/objects/unit.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "persist/object_handles.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/game_session_test_support.h"
#include "game/shell/startup_failure.h"
#include "storage/bfhp.h"
#include "storage/compressed_file.h"
#include "storage/hpfs.h"

namespace {

using namespace session_test;

std::string MapFile(int sx, int sy) {
  return "<map name=\"m\"><size x=\"4096\" y=\"4096\"/><start_pt x=\"" + std::to_string(sx) + "\" y=\"" +
         std::to_string(sy) + "\"/><expl NoFog=\"0\" NoExplore=\"1\"/></map>";
}

int32_t Dist(const TPoint& a, const TPoint& b) {
  const int64_t dx = a.x - b.x, dy = a.y - b.y;
  return static_cast<int32_t>(IntSqrt(static_cast<uint32_t>(dx * dx + dy * dy)));
}

class AdventureTest : public GameSessionTest {
 protected:
  TZNGameSettings* MakeSettings() override { return new TZNGameAdvSettings(); }
  CZNBasicGame* MakeGame() override { return new CZNGameAdv(); }
  void AddPackFiles(std::map<std::string, std::string>* files) override {
    (*files)["game.xml"] = "<game><properties name=\"A\" start_map=\"m1\" adventure=\"1\"/></game>";
    (*files)["Maps/m1/map.xml"] = MapFile(500, 500);
    (*files)["Maps/m2/map.xml"] = MapFile(3500, 600);
    for (const char* s : {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid"})
      (*files)[std::string("Maps/m2/terrain") + s] = (*files)[std::string("Maps/m1/terrain") + s];
    (*files)["Maps/m1/map.obj.xml"] =
        "<mapobject>"
        "<scriptobj class=\"Area\" num=\"0\" type=\"1\" ptx=\"1000\" pty=\"1000\" r=\"300\"/>"
        "<scriptobj class=\"Walker\" num=\"1\" x=\"1200\" y=\"1200\" flags=\"0x480000\" player=\"1\"/>"
        "<scriptobj class=\"Walker\" num=\"2\" x=\"1300\" y=\"1200\" flags=\"0x480000\" player=\"1\"/>"
        "<scriptobj class=\"Rock\" num=\"3\" x=\"2000\" y=\"2000\" player=\"1\"/>"
        "<group name=\"EntryA\" type=\"0\"><obj num=\"0\"/></group>"
        "<group name=\"Hero\" type=\"0\"><obj num=\"1\"/></group>"
        "<group name=\"Rock\" type=\"0\"><obj num=\"3\"/></group>"
        "<group name=\"Band\" type=\"1\"><obj num=\"1\"/><obj num=\"2\"/></group>"
        "</mapobject>";
    (*files)["Maps/m2/map.obj.xml"] =
        "<mapobject>"
        "<scriptobj class=\"Area\" num=\"0\" type=\"1\" ptx=\"3000\" pty=\"3000\" r=\"300\"/>"
        "<group name=\"EntryB\" type=\"0\"><obj num=\"0\"/></group>"
        "</mapobject>";
  }
  void BeforeStart() override {
    RegisterMapObjectClasses();
    RegisterAreaClass();
    dir.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(1000); } }\n");
    dir.Write("s/attach.vs", "// void, Obj this, Obj target\n{ Sleep(100000); }\n");
    dir.Write("classes/walker.sc.xml",
              "<class id='Walker' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
              "<method sig='attach' vs='s/attach.vs'/>"
              "<properties maxhealth='50' sight='300' radius='16'/></class>");
    dir.Write("classes/rock.sc.xml", "<class id='Rock' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
              "<properties maxhealth='10'/></class>");
    dir.Write("classes/area.sc.xml", "<class id='Area' cpp_class='CZNArea'><method sig='idle' vs='s/idle.vs'/></class>");
    g_scRegistry = new CZNSCRegistry();
    const char* loadErr = g_scRegistry->LoadAll("classes");
    ASSERT_EQ(loadErr, nullptr) << loadErr;
  }
  void TearDown() override {
    GameSessionTest::TearDown();
    delete g_scRegistry;
    g_scRegistry = nullptr;
    ClearNativeClassFactories();
  }
  CZNGameAdv* Adv() { return static_cast<CZNGameAdv*>(g_shell.game); }
  CZNScriptObj* Named(const char* name) {
    CZNAQuery* q = nullptr;
    NameRegistry* r = GetNamedObjectsRegistry();
    if (!r || r->Find(name, &q) || !q || q->GetResult().handles.empty()) return nullptr;
    return KindOf<CZNScriptObj>(GetObjectByHandle(q->GetResult().handles.front()));
  }
  std::vector<CZNUnit*> Party() {
    std::vector<CZNUnit*> out;
    for (uint16_t h : Adv()->GetParty().handles) out.push_back(KindOf<CZNUnit>(GetObjectByHandle(h)));
    return out;
  }
  void ExpectTogether(const TPoint& centre, int32_t radius) {
    const std::vector<CZNUnit*> party = Party();
    ASSERT_EQ(party.size(), 2u);
    for (CZNUnit* u : party) {
      ASSERT_NE(u, nullptr);
      EXPECT_TRUE(u->dwFlags & kMapObjPartyMember);
      EXPECT_LE(Dist(u->GetPos(), centre), radius) << u->x << "," << u->y;
    }
    EXPECT_LE(Dist(party[0]->GetPos(), party[1]->GetPos()), 1000);
  }
  // The block-file save taken on m2 loads back over a game that went on to
  // m1: the same state, party, visited maps and store (m1's stored world
  // comes back with it).
  void ExpectBlockFileSaveLoadsBack() {
    Adv()->SetEntryPoint("EntryB");
    const char* err = Adv()->ChangeMap("m2");
    ASSERT_EQ(err, nullptr) << err;
    Adv()->Resume(0);
    RunFrames(5);
    Adv()->Pause(0);
    const std::string state = Adv()->DumpStateText(false);
    const std::deque<uint16_t> party = Adv()->GetParty().handles;
    err = Adv()->Save("b.adv");
    ASSERT_EQ(err, nullptr) << err;
    EXPECT_EQ(Adv()->DumpStateText(false), state);  // saving changed nothing
    Adv()->Resume(0);
    RunFrames(5);
    Adv()->SetEntryPoint("EntryA");
    ASSERT_EQ(Adv()->ChangeMap("m1"), nullptr);
    RunFrames(3);

    err = Adv()->Load("b.adv");
    ASSERT_EQ(err, nullptr) << err;
    EXPECT_EQ(Adv()->GetMapName(), "m2");
    EXPECT_EQ(Adv()->GetVisitedMaps(), std::set<std::string>{"m1"});
    EXPECT_EQ(Adv()->GetParty().handles, party);
    EXPECT_EQ(Named("Rock"), nullptr);
    EXPECT_EQ(Adv()->DumpStateText(false), state);
    Adv()->Resume(0);
    RunFrames(5);
    Adv()->SetEntryPoint("EntryA");
    ASSERT_EQ(Adv()->ChangeMap("m1"), nullptr);
    EXPECT_NE(Named("Rock"), nullptr);
    ExpectTogether(TPoint{1000, 1000}, 300);
    // A file that is no save leaves the running game as it is.
    const std::string running = Adv()->DumpStateText(false);
    EXPECT_NE(Adv()->Load("missing.adv"), nullptr);
    EXPECT_EQ(Adv()->GetMapName(), "m1");
    EXPECT_EQ(Adv()->DumpStateText(false), running);
    // Renamed, the file no longer holds a state under its name.
    dir.Write("c.adv", dir.Read("b.adv"));
    EXPECT_STREQ(Adv()->Load("c.adv"), ERR_INVALIDFORMAT);
    EXPECT_EQ(Adv()->GetMapName(), "m1");
    EXPECT_EQ(Adv()->DumpStateText(false), running);
    EXPECT_NE(Named("Rock"), nullptr);
  }
};

TEST_F(AdventureTest, ThereAndBackAgain) {
  ASSERT_EQ(Adv()->GetMapName(), "m1");
  ASSERT_EQ(Party().size(), 2u);
  CZNUnit* hero = KindOf<CZNUnit>(Named("Hero"));
  ASSERT_NE(hero, nullptr);
  const uint16_t heroHandle = hero->handle;
  CZNUnit* other = Party()[0] == hero ? Party()[1] : Party()[0];
  const uint16_t otherHandle = other->handle;
  const uint16_t rockHandle = Named("Rock")->handle;
  RunFrames(10);
  other->hero = heroHandle;  // an army unit of the party's hero

  Adv()->SetEntryPoint("EntryB");
  ASSERT_EQ(Adv()->ChangeMap("m2"), nullptr);
  EXPECT_EQ(Adv()->GetMapName(), "m2");
  EXPECT_EQ(Adv()->GetVisitedMaps(), std::set<std::string>{"m1"});
  EXPECT_TRUE(FileExists("currentadv.bfhp"));
  EXPECT_EQ(Named("Rock"), nullptr);
  ExpectTogether(TPoint{3000, 3000}, 300);
  EXPECT_EQ(Named("Hero"), Party()[0] == KindOf<CZNUnit>(Named("Hero")) ? Party()[0] : Party()[1]);
  // The army unit is told to attach to its hero again.
  for (CZNUnit* u : Party()) {
    bool attach = false;
    for (int32_t i = 0; i < u->GetCommandCount(); ++i) attach = attach || u->GetCommand(i)->method == "attach";
    EXPECT_EQ(attach, u->GetName() != "Hero") << u->GetName();
  }
  Adv()->Resume(0);
  RunFrames(10);

  Adv()->SetEntryPoint("EntryA");
  const char* err = Adv()->ChangeMap("m1");
  ASSERT_EQ(err, nullptr) << err;
  EXPECT_EQ(Adv()->GetMapName(), "m1");
  // m1 comes back with its objects and names.
  ASSERT_NE(Named("Rock"), nullptr);
  EXPECT_EQ(Named("Rock")->handle, rockHandle);
  ExpectTogether(TPoint{1000, 1000}, 300);
  Adv()->Resume(0);
  // The named unit holds its old handle again; the unnamed one a new one.
  CZNUnit* back = KindOf<CZNUnit>(GetObjectByHandle(heroHandle));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetName(), "Hero");
  EXPECT_TRUE(Adv()->GetParty().Contains(heroHandle));
  EXPECT_FALSE(Adv()->GetParty().Contains(otherHandle));
  CZNGroupQuery* band = FindOrCreateGroup("Band");
  for (CZNUnit* u : Party()) EXPECT_TRUE(band->GetResult().Contains(u->handle));
  RunFrames(10);
}

TEST_F(AdventureTest, RefusedAndUnplaceableChanges) {
  const std::deque<uint16_t> party = Adv()->GetParty().handles;
  EXPECT_STREQ(Adv()->ChangeMap("nowhere"), ERR_UNKNOWN);
  EXPECT_EQ(Adv()->GetParty().handles, party);
  EXPECT_EQ(Adv()->GetMapName(), "m1");
  for (uint16_t h : party) EXPECT_TRUE(KindOf<CZNUnit>(GetObjectByHandle(h))->IsOnMap());
  // An entry point that names nothing: the party goes to the start point.
  Adv()->SetEntryPoint("Nothing");
  ASSERT_EQ(Adv()->ChangeMap("m2"), nullptr);
  ExpectTogether(TPoint{3500, 600}, 500);
}

TEST_F(AdventureTest, SavesCarryTheStoreAndTheState) {
  Adv()->SetEntryPoint("EntryB");
  ASSERT_EQ(Adv()->ChangeMap("m2"), nullptr);
  Adv()->Resume(0);
  RunFrames(5);
  // The container form: type 1, the store as a blob, then the state.
  ASSERT_EQ(SaveGame("a.sav"), nullptr);
  const std::vector<uint8_t> b = ReadPlain("a.sav");
  uint32_t type = 0;
  std::memcpy(&type, b.data() + 8, 4);
  EXPECT_EQ(type, 1u);
  EXPECT_NE(Find(b, "HPFS"), std::string::npos);
  Adv()->Pause(0);
  const std::string state = Adv()->DumpStateText(false);
  ASSERT_EQ(LoadGame("a.sav"), nullptr);
  auto* loaded = KindOf<CZNGameAdv>(g_shell.game);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetVisitedMaps(), std::set<std::string>{"m1"});
  EXPECT_EQ(loaded->GetParty().Count(), 2);
  EXPECT_EQ(loaded->DumpStateText(false), state);
  loaded->Resume(0);
  // The stored world of m1 came back with the save.
  loaded->SetEntryPoint("EntryA");
  ASSERT_EQ(loaded->ChangeMap("m1"), nullptr);
  EXPECT_NE(Named("Rock"), nullptr);
  // The block-file form holds the state and a copy of the store.
  const char* saveErr = loaded->Save("b.adv");
  ASSERT_EQ(saveErr, nullptr) << saveErr;
  auto* pool = new CBFHP();
  ASSERT_EQ(pool->Open("b.adv"), nullptr);
  CHPFS service(pool);
  const char* err = nullptr;
  std::unique_ptr<CFile> st(service.Open("b.adv", FILE_MODE_READ, &err));
  ASSERT_NE(st, nullptr) << err;
  EXPECT_GT(st->GetSize(), 100u);
  std::unique_ptr<CFile> store(service.Open("currentadv.bfhp", FILE_MODE_READ, &err));
  ASSERT_NE(store, nullptr) << err;
  char magic[4] = {};
  ASSERT_EQ(store->Read(magic, 4, nullptr), nullptr);
  EXPECT_EQ(std::memcmp(magic, "HPFS", 4), 0);
  EXPECT_FALSE(FileExists("b.adv.bld"));
}

// A stored world with a changed byte: the way back to its map is refused
// before the party leaves, and a save that carries it does not load.
TEST_F(AdventureTest, ADamagedStoredWorldIsRefusedAndThePartyStays) {
  Adv()->SetEntryPoint("EntryB");
  ASSERT_EQ(Adv()->ChangeMap("m2"), nullptr);
  Adv()->Resume(0);
  RunFrames(3);
  const std::string path = std::string(kAdventureStorePrefix) + "m1.svg";
  std::vector<uint8_t> world = ReadPlain(path.c_str());
  ASSERT_GT(world.size(), 64u);
  world[world.size() / 2] ^= 0x5A;
  WritePlain(path.c_str(), world, false);

  Adv()->Pause(0);
  const std::deque<uint16_t> party = Adv()->GetParty().handles;
  const std::string state = Adv()->DumpStateText(false);
  Adv()->SetEntryPoint("EntryA");
  EXPECT_NE(Adv()->ChangeMap("m1"), nullptr);
  EXPECT_EQ(Adv()->GetMapName(), "m2");
  EXPECT_EQ(Adv()->GetParty().handles, party);
  for (uint16_t h : party) EXPECT_TRUE(KindOf<CZNUnit>(GetObjectByHandle(h))->IsOnMap());
  EXPECT_EQ(Adv()->DumpStateText(false), state);

  CZNBasicGame* running = g_shell.game;
  ASSERT_EQ(SaveGame("d.sav"), nullptr);
  EXPECT_STREQ(LoadGame("d.sav"), "INVALIDFORMAT");
  EXPECT_EQ(g_shell.game, running);
  EXPECT_EQ(Adv()->DumpStateText(false), state);
  Adv()->Resume(0);
  RunFrames(3);
}

// A stored world that passes its check but cannot be restored (a byte more
// than its state, with the check made to match): the way to its map fails
// after the party left, and the party comes back where it stood on the map
// it left, under its handles, never on a map half-entered.
TEST_F(AdventureTest, AStoredWorldThatFailsToRestoreLeavesThePartyOnTheOldMap) {
  Adv()->SetEntryPoint("EntryB");
  ASSERT_EQ(Adv()->ChangeMap("m2"), nullptr);
  Adv()->Resume(0);
  RunFrames(3);
  const std::string path = std::string(kAdventureStorePrefix) + "m1.svg";
  std::vector<uint8_t> world = ReadPlain(path.c_str());
  ASSERT_GT(world.size(), 64u);
  world.insert(world.end() - 4, 0x00);
  WritePlain(path.c_str(), world, true);

  Adv()->Pause(0);
  const std::deque<uint16_t> party = Adv()->GetParty().handles;
  std::vector<TPoint> places;
  for (uint16_t h : party) places.push_back(KindOf<CZNUnit>(GetObjectByHandle(h))->GetPos());
  const uint16_t ruler = Named("Hero") ? Named("Hero")->handle : kNoHandle;
  Adv()->SetEntryPoint("EntryA");
  EXPECT_STREQ(Adv()->ChangeMap("m1"), ERR_INVALIDFORMAT);
  EXPECT_EQ(Adv()->GetMapName(), "m2");
  EXPECT_EQ(Adv()->GetParty().handles, party);
  for (size_t i = 0; i < party.size(); ++i) {
    auto* unit = KindOf<CZNUnit>(GetObjectByHandle(party[i]));
    ASSERT_NE(unit, nullptr) << i;
    EXPECT_TRUE(unit->IsOnMap()) << i;
    EXPECT_EQ(unit->GetPos().x, places[i].x) << i;
    EXPECT_EQ(unit->GetPos().y, places[i].y) << i;
  }
  ASSERT_NE(ruler, kNoHandle);
  ASSERT_NE(Named("Hero"), nullptr);
  EXPECT_EQ(Named("Hero")->handle, ruler);
  // The map left is whole again: its own objects are there and it runs.
  ASSERT_NE(Named("EntryB"), nullptr);
  Adv()->Resume(0);
  RunFrames(5);
  // The party moves on from there.
  Adv()->MovePartyToEntry("EntryB");
  ExpectTogether(TPoint{3000, 3000}, 300);
  RunFrames(5);
}

// A full disk under the adventure store: every file opened for writing
// whose name holds "currentadv" (the store, a file written beside it) is
// emptied by its open, as on disk, and then takes no byte.
class FullDiskFile : public CFile {
 public:
  explicit FullDiskFile(CFile* base) : CFile(base, true) {
    m_open = 1;
    m_openMode = base->GetOpenMode();
  }
  const char* Read(void* b, uint32_t n, uint32_t* out) override { return m_base->Read(b, n, out); }
  const char* Write(const void*, uint32_t, uint32_t* out) override {
    if (out) *out = 0;
    return ERR_DISKFULL;
  }
  const char* Seek(int32_t o, uint16_t m) override { return m_base->Seek(o, m); }
  uint32_t GetSize() override { return m_base->GetSize(); }
  uint32_t Tell() override { return m_base->Tell(); }
  const char* Flush() override { return m_base->Flush(); }
  const char* Truncate() override { return m_base->Truncate(); }
};

FileOpenFn g_roomyOpen = nullptr;

CFile* FullDiskOpen(const char* path, uint16_t mode, const char** errorOut) {
  CFile* file = g_roomyOpen(path, mode, errorOut);
  if (!file || !path || !std::strstr(path, "currentadv") || !(mode & (FILE_MODE_WRITE | FILE_MODE_CREATE))) return file;
  return new FullDiskFile(file);
}

struct FullDisk {
  FullDisk() {
    g_roomyOpen = FileOpen;
    FileOpen = FullDiskOpen;
  }
  ~FullDisk() { FileOpen = g_roomyOpen; }
};

// The store as it stands on disk (the running game's written back first).
std::string StoreOnDisk(TempDir& dir) { return dir.Read(kAdventureStoreFile); }

TEST_F(AdventureTest, StartingOnAFullDiskKeepsTheOldStoreAndSaysWhy) {
  Adv()->SetEntryPoint("EntryB");
  ASSERT_EQ(Adv()->ChangeMap("m2"), nullptr);  // m1's world is in the store
  ASSERT_EQ(Adv()->FlushAdventureStore(), nullptr);
  Adv()->End();
  ASSERT_EQ(Adv()->FlushAdventureStore(), nullptr);
  const std::string before = StoreOnDisk(dir);
  ASSERT_GT(before.size(), 4096u);
  ForgetMissingFile();
  {
    FullDisk full;
    EXPECT_STREQ(Adv()->Start(g_shell.settings), ERR_DISKFULL);
  }
  EXPECT_EQ(StoreOnDisk(dir), before);
  EXPECT_FALSE(dir.Exists(std::string(kAdventureStoreFile) + ".tmp"));
  EXPECT_FALSE(dir.Exists(std::string(kAdventureStoreFile) + ".new"));
  EXPECT_EQ(GameCannotStartText(ERR_DISKFULL),
            "the game cannot start: currentadv.bfhp: the adventure store could not be written (DISKFULL)");
  ForgetMissingFile();
  // With room again a new adventure starts with a new, empty store.
  ASSERT_EQ(Adv()->Start(g_shell.settings), nullptr);
  EXPECT_TRUE(Adv()->GetVisitedMaps().empty());
  std::vector<uint8_t> fresh = ReadRaw(kAdventureStoreFile);
  EXPECT_EQ(CheckAdventureStore(fresh), nullptr);
}

TEST_F(AdventureTest, LoadingOnAFullDiskKeepsTheStoreAndTheRunningGame) {
  Adv()->SetEntryPoint("EntryB");
  ASSERT_EQ(Adv()->ChangeMap("m2"), nullptr);
  RunFrames(3);
  ASSERT_EQ(Adv()->Save("b.adv"), nullptr);
  ASSERT_EQ(SaveGame("a.sav"), nullptr);
  Adv()->Pause(0);
  const std::string state = Adv()->DumpStateText(false);
  ASSERT_EQ(Adv()->FlushAdventureStore(), nullptr);
  const std::string before = StoreOnDisk(dir);
  ASSERT_GT(before.size(), 4096u);
  {
    // The block-file form is refused before the running game ends.
    FullDisk full;
    EXPECT_STREQ(Adv()->Load("b.adv"), ERR_DISKFULL);
  }
  EXPECT_EQ(StoreOnDisk(dir), before);
  EXPECT_EQ(Adv()->GetMapName(), "m2");
  EXPECT_EQ(Adv()->DumpStateText(false), state);
  ASSERT_EQ(Adv()->FlushAdventureStore(), nullptr);
  CZNGameAdv* const running = Adv();
  {
    // The container form: the store on disk stays whole and the running
    // game goes on.
    FullDisk full;
    EXPECT_STREQ(LoadGame("a.sav"), ERR_DISKFULL);
  }
  ASSERT_EQ(static_cast<CZNGame*>(running), g_shell.game);
  EXPECT_EQ(Adv()->GetMapName(), "m2");
  EXPECT_EQ(Adv()->DumpStateText(false), state);
  EXPECT_EQ(StoreOnDisk(dir), before);
  EXPECT_FALSE(dir.Exists(std::string(kAdventureStoreFile) + ".tmp"));
  EXPECT_EQ(CheckAdventureStore(ReadRaw(kAdventureStoreFile)), nullptr);
}

TEST_F(AdventureTest, TheBlockFileSaveLoadsBack) { ExpectBlockFileSaveLoadsBack(); }

// With compressed files opening transparently the stored worlds and the
// saved state read back the same.
TEST_F(AdventureTest, TheBlockFileSaveLoadsBackThroughTheOpenHook) {
  InstallCompressedFileHook();
  ExpectBlockFileSaveLoadsBack();
  RemoveCompressedFileHook();
}

}  // namespace

namespace {

// A party member that is destroyed leaves the party.
TEST_F(AdventureTest, ADestroyedMemberLeavesTheParty) {
  const std::vector<CZNUnit*> party = Party();
  ASSERT_EQ(party.size(), 2u);
  const uint16_t gone = party[1]->handle;
  party[1]->Delete();
  EXPECT_FALSE(Adv()->GetParty().Contains(gone));
  EXPECT_EQ(Adv()->GetParty().Count(), 1);
}

}  // namespace
