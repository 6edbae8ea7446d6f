/*
 * Drives conversation windows on a headless desktop, with a game, a map and a script host behind
 * them, and checks what they show and what they do to the game. Most tests write conversation XML
 * into a temporary directory, load it into the registries and open a window by name, then show it
 * and feed it clicks and keys. The later tests run compiled scripts one interpreter entry at a
 * time, and the script functions registered here put results into global lists for comparison.
 * Windows, map, view, desktop and script host are reached through global state, so the order of
 * set-up and teardown matters.
 */
#include "game/gameplay/conv_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "game/gameplay/conv_natives.h"
#include "game/gameplay/conv_registry.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/hud/game_menu_hooks.h"
#include "game/hud/user_input.h"
#include "game/scriptapi/input_controls.h"
#include "game/map/map.h"
#include "game/objects/unit.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_types.h"
#include "game/shell/app_main.h"
#include "game/view/view.h"
#include "gfx/desktop.h"
#include "script/script_compiler.h"
#include "script/script_interpreter.h"
#include "sound/sound_manager.h"
#include "testsupport/temp_dir.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

using gameplay_test::GameplayTest;

// Filled by the script function Note and emptied in SetUp, so a test compares only what its own
// scripts reported.
std::vector<int32_t> g_convNotes;
int32_t NoteNative(ScriptStack* s, const uint8_t*) {
  g_convNotes.push_back(s->PopInt());
  return 0;
}
std::vector<std::string> g_textNotes;
// Pops the string's id and copies the text into the list before releasing the id, so the note does
// not depend on how long the script string lives. A null text is recorded as an empty one.
int32_t NoteTextNative(ScriptStack* s, const uint8_t*) {
  const ScriptStringId id = s->PopStr();
  const char* text = ScriptStringText(id);
  g_textNotes.push_back(text ? text : "");
  ReleaseScriptString(id);
  return 0;
}
// UnitOf(int handle): a Unit value of that handle.
int32_t UnitOfNative(ScriptStack* s, const uint8_t*) {
  // The handle is narrowed to 16 bits and is not looked up, so a script can also build a reference
  // to an object that does not exist, as UnitOf(1) may be.
  const int32_t handle = s->PopInt();
  s->PushRef(ScriptRef{static_cast<uint16_t>(handle), 0});
  return 0;
}
// Each signature has to match what its native pops: one int for Note and UnitOf, one string for
// NoteText. A mismatch would leave the script stack out of step.
int32_t RegisterNotes(ScriptHost* h) {
  h->RegisterFunction(NoteNative, "Note", kScriptVoid, {kScriptInt});
  h->RegisterFunction(UnitOfNative, "UnitOf", kScriptTypeUnit, {kScriptInt});
  h->RegisterFunction(NoteTextNative, "NoteText", kScriptVoid, {kScriptStr});
  return 0;
}

// Counts the voices stopped, with sound off.
class CountingSoundManager : public CZNSoundManager {
 public:
  // The null audio backend lets the manager stand in for the real one without a sound device.
  CountingSoundManager() : CZNSoundManager(os::AudioBackend::Null) {}
  // Counts requests for the conversation voice type alone, then passes every request on, so the
  // base class still does its own work.
  void StopChannelsOfType(uint16_t type) override {
    if (type == kConvVoiceSoundType) ++voiceStops;
    CZNSoundManager::StopChannelsOfType(type);
  }
  int32_t voiceStops = 0;
};

// Fixture for windows that need a whole game around them. It adds a temporary working directory,
// the script host with the note functions, a headless desktop and a current map to GameplayTest.
class ConvWindowTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    // The mounts, fonts and conversation files below use relative paths, so the working directory
    // must change before any of them is touched.
    chdir = std::make_unique<ScopedChdir>(dir.Path());
    FileMountTableInit(8);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    // Both font names get the bytes of the test box font, so a load by either name finds a file in
    // the temporary directory.
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
    // The script host is rebuilt so that it knows the note functions and the conversation
    // functions besides the script types; whatever host was there before must go first.
    FreeScriptHost();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterNotes, RegisterConversationFunctions};
    ASSERT_EQ(InitScriptHost(routines, 3, nullptr), nullptr);
    SetAppDesktop(host.Desktop());
    CreateEnvironment();
    CreateNameRegistries();
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    g_convNotes.clear();
    g_textNotes.clear();
  }
  // Undoes SetUp from the users down to what they use. Conversations close first, while the game,
  // view and map they act on still exist; objects go before the map, and the global map pointer is
  // cleared before the map is deleted. The working directory is left last, before the temporary
  // directory is destroyed with the fixture.
  void TearDown() override {
    CloseAllConversations();
    delete view;
    m_objects.clear();
    DestroyAllQueries();
    DeleteConvRegistries();
    SetCurrentMap(nullptr);
    delete map;
    DestroyEnvironment();
    SetAppDesktop(nullptr);
    GameplayTest::TearDown();
    FreeScriptHost();
    DestroyResourceLocator();
    FileMountTableFree();
    chdir.reset();
  }
  // Writes map conversations and loads the registries.
  void Conversations(const std::vector<std::pair<std::string, std::string>>& files) {
    // An empty list writes nothing but still loads both registries, which is how a test gets a
    // name that no registry knows. Files for the game's own registry must be written by the test
    // before this call, as loading happens here.
    for (const auto& f : files) dir.Write("CurrentMap/conversations/" + f.first, f.second);
    ASSERT_EQ(CreateConvRegistries("CurrentGame/conversations", "CurrentMap/conversations"), nullptr);
  }
  // Creates a unit that conversations can find: an actor element binds to the map object carrying
  // the same name. The object belongs to the fixture's list, which TearDown clears.
  CZNScriptObj* NamedActor(const char* name, int32_t x, int32_t y) {
    CZNScriptObj* o = Make(&m_classes[0], kMapObjUnit, 0);
    o->SetPos(TPoint{x, y}, false, false);
    SetObjectName(o, name);
    return o;
  }
  // Gives back a window that is initialised but still hidden; the test calls Show. The caller
  // deletes it, or leaves it to CloseAllConversations in TearDown.
  CZNConvWindow* Open(const char* name) {
    auto* w = new CZNConvWindow(2, 0);
    EXPECT_EQ(w->Init(name), nullptr);
    return w;
  }
  // A missing child, or one that is not a text control, yields a marker string, so the comparison
  // fails with a readable message instead of dereferencing null.
  std::string Text(CZNConvWindow* w, uint32_t id) {
    auto* t = w->FindChildAs<CUITextW>(id);
    return t ? t->GetTextUtf8() : "<none>";
  }
  uint32_t Colour(CZNConvWindow* w, uint32_t id) {
    auto* t = w->FindChildAs<CUITextW>(id);
    return t ? t->GetTextColor() : 0xDEAD;
  }
  // The sums are computed as int and narrowed only after halving, so two large coordinates cannot
  // overflow 16 bits on the way.
  TShortPoint CentreOf(CWindow* w) {
    const TShortRect& r = w->Rect();
    return TShortPoint{static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
  }
  // Press and release land on the same point, and the flush lets the desktop handle them before
  // the test looks at the window.
  void ClickOn(CWindow* w) {
    const TShortPoint p = CentreOf(w);
    host.LDown(p.x, p.y);
    host.LUp(p.x, p.y);
    host.Flush();
  }
  // Runs a script ("void") until it ends or `steps` re-entries passed,
  // flushing the desktop between entries.
  struct Runner {
    // Owned by the runner. It stays null when compilation fails; then there is no interpreter
    // either, and Step returns false at once.
    uint8_t* code = nullptr;
    std::unique_ptr<ScriptInterpreter> in;
    ~Runner() { FreeCompiledScript(code); }
  };
  std::unique_ptr<Runner> Start(const char* body) {
    auto r = std::make_unique<Runner>();
    uint32_t size = 0;
    r->code = CompileScriptText(body, "void", &size);
    EXPECT_NE(r->code, nullptr) << body;
    if (r->code) r->in = std::make_unique<ScriptInterpreter>(r->code, std::initializer_list<ScriptArg>{});
    return r;
  }
  // Enters the interpreter once and flushes the desktop, so windows the script opened or changed
  // are up to date for the test. True means the script still waits to be entered again. The wait
  // it asks for is ignored: tests re-enter immediately.
  bool Step(Runner* r) {
    if (!r->in) return false;
    int32_t wait = 0;
    r->in->RunInterpreter(100000, &wait);
    host.Flush();
    return r->in->GetStatus() == kScriptRunning;
  }

  // Declared before chdir, so that even without TearDown the working directory is left before the
  // temporary directory is removed.
  TempDir dir;
  std::unique_ptr<ScopedChdir> chdir;
  CUIHeadlessHost host{1024, 768};
  CZNMap* map = nullptr;
  // Stays null unless a test creates a view; TearDown deletes it either way.
  CZNView* view = nullptr;
};

// The opening phrase has index 0 and offers 'yes' (index 1) and 'no' (index 2) as a choice. Both
// answers are spoken by Bob and lead nowhere further, and each carries a return script: "agreed"
// for yes, "refused" for no. Many tests below rely on these indices and results.
const char kTwoActors[] =
    "<conversation name='talk' restore_view='0'>"
    "<actor name='Ann'/><actor name='Bob'/>"
    "<phrase text='Hello there.' actor='Ann' followup='choice' followup_phrases='yes;no'/>"
    "<phrase label='yes' choice_text='Yes' text='Yes, I will.' actor='Bob' followup='end' return='return \"agreed\";'/>"
    "<phrase label='no' choice_text='No' text='No.' actor='Bob' return='return \"refused\";'/>"
    "</conversation>";

// The outer rect is inclusive, so it measures 400 by 300. Across, the expected values keep 35
// pixels from the side or centre the panel: 1024 - 400 - 35 = 589 and (1024 - 400) / 2 = 312.
// Down, they add 80: 80 + 15 = 95, 80 + (634 - 300) / 2 = 247 and 80 + 634 - 300 - 15 = 399. A
// screen narrower than the panel gives a negative offset, 300 - 400 - 35 = -135, which is not
// clamped.
TEST(ConvWindowPureTest, PlacementAndDarkening) {
  struct Place {
    int32_t w, h, a, b, dx, dy;
  };
  const TRect outer{0, 0, 399, 299};
  const Place places[] = {{1024, 634, 2, 0, 589, 95}, {1024, 634, 0, 0, 35, 95}, {1024, 634, 1, 1, 312, 247},
                          {1024, 634, 2, 2, 589, 399}, {300, 200, 2, 0, -135, 95}};
  for (const Place& p : places) {
    int32_t dx = 0, dy = 0;
    PlaceConvWindow(p.w, p.h, outer, p.a, p.b, &dx, &dy);
    EXPECT_EQ(dx, p.dx) << p.w << " " << p.a;
    EXPECT_EQ(dy, p.dy) << p.h << " " << p.b;
  }
  // Each 5-bit channel is halved on its own, 31 becoming 15, so 0x7FFF turns into 0x3DEF. The
  // input 0x0421 has only the lowest bit of each channel set and must become 0; a plain shift of
  // the whole word would give 0x0210, with bits spilling into the neighbouring channels.
  struct Pixel {
    uint16_t in, out;
  };
  for (const Pixel& p : {Pixel{0x7FFF, 0x3DEF}, Pixel{0x0000, 0x0000}, Pixel{0x7C00, 0x3C00}, Pixel{0x0421, 0x0000},
                         Pixel{0x001F, 0x000F}})
    EXPECT_EQ(DarkenConvPixel(p.in), p.out) << std::hex << p.in;
}

TEST(ConvWindowPureTest, LayoutFileKeysOverTheDefaults) {
  TempDir dir;
  ScopedChdir cd(dir.Path());
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  // Rects are written as left, top, width and height but stored with inclusive right and bottom
  // edges: 1, 2, 30, 40 becomes right 1 + 30 - 1 = 30 and bottom 2 + 40 - 1 = 41. Keys that are
  // absent or unreadable leave the caller's defaults alone, hence the start from
  // DefaultConvLayout.
  dir.Write("Conv.ini", "[Rects]\r\nSmallOuter = 1, 2, 30, 40\r\nImage=5,6,7,8\r\nCaption=bad\r\n[Fonts]\r\nBody=b.apf\r\n");
  ConvLayout l = DefaultConvLayout();
  const ConvLayout d = DefaultConvLayout();
  ASSERT_EQ(LoadConvLayout("Conv.ini", &l), nullptr);
  EXPECT_EQ(l.smallOuter, (TRect{1, 2, 30, 41}));
  EXPECT_EQ(l.image, (TRect{5, 6, 11, 13}));
  EXPECT_EQ(l.caption, d.caption) << "an unreadable key keeps the default";
  EXPECT_EQ(l.largeInner, d.largeInner);
  EXPECT_EQ(l.bodyFont, "b.apf");
  EXPECT_EQ(l.captionFont, d.captionFont);
  EXPECT_NE(LoadConvLayout("none.ini", &l), nullptr);
  FileMountTableFree();
}

TEST_F(ConvWindowTest, ShowTakesOverTheGameAndFinishGivesItBack) {
  g_constIni->SetInt("GamePlay", "ConversationPause", 1);
  Conversations({{"1.conv.xml", kTwoActors}});
  CZNScriptObj* ann = NamedActor("Ann", 1000, 1000);
  CZNScriptObj* bob = NamedActor("Bob", 1100, 1200);
  // A direction unlike the expected one, so the later check proves that Show turned her.
  ann->SetDir(-5, 0);
  ASSERT_NE(m_game->GetInput(), nullptr);
  ASSERT_FALSE(IsPlayerInputBlocked()) << "the game's input controller runs and takes input";
  m_game->SetViewLocked(false);
  CZNConvWindow* w = Open("talk");
  EXPECT_TRUE(IsConversationShown()) << "an existing window counts, shown or not";
  EXPECT_EQ(GetCurrentConversation(), nullptr);
  EXPECT_FALSE(w->GetStyle() & kUiVisible);
  EXPECT_EQ(w->m_currentPhrase, 0) << "the opening phrase is spoken at Init";
  w->Show();
  host.Flush();
  EXPECT_EQ(GetCurrentConversation(), w);
  EXPECT_TRUE(w->GetStyle() & kUiVisible);
  EXPECT_TRUE(m_game->IsPaused());
  EXPECT_TRUE(IsPlayerInputBlocked());
  EXPECT_TRUE(m_game->IsViewLocked());
  // The centre is the mean of the two positions, (1000 + 1100) / 2 and (1000 + 1200) / 2. Ann's
  // direction is then centre minus position, (50, 100), and Bob's x is 1050 - 1100 = -50.
  EXPECT_EQ(w->ActorCentreX(), 1050);
  EXPECT_EQ(w->ActorCentreY(), 1100);
  EXPECT_EQ(ann->GetDirX(), 50) << "actors turn toward their centre";
  EXPECT_EQ(ann->GetDirY(), 100);
  EXPECT_EQ(bob->GetDirX(), -50);
  EXPECT_EQ(GetCurrentSpeaker(), ann);
  EXPECT_EQ(Text(w, kConvIdCaption), ann->GetUserName());
  EXPECT_EQ(Text(w, kConvIdPhrase), "Hello there.");
  // A choice's child id is its index among the offered candidates, not its phrase index: 'yes' is
  // phrase 1 but child 0.
  EXPECT_EQ(Text(w, 0), "Yes");
  EXPECT_EQ(Text(w, 1), "No");

  // Finishing returns pause, input and view lock and records the end in the environment, yet the
  // window object still exists and counts as open until it is deleted.
  w->Finish();
  EXPECT_EQ(GetCurrentConversation(), nullptr);
  EXPECT_EQ(GetCurrentSpeaker(), nullptr);
  EXPECT_FALSE(m_game->IsPaused());
  EXPECT_FALSE(IsPlayerInputBlocked());
  EXPECT_FALSE(m_game->IsViewLocked());
  EXPECT_EQ(g_environment->GetValue("/talk/IsFinished"), "1");
  delete w;
  EXPECT_FALSE(IsConversationShown());
}

TEST_F(ConvWindowTest, TheSpeakingUnitShowsTheGreenMarker) {
  Conversations({{"1.conv.xml", kTwoActors}});
  // Created outside the fixture's object list because the test needs a real CZNUnit for its
  // selection colour; the test therefore owns it and must undo its registration itself.
  auto unit = std::make_unique<CZNUnit>();
  unit->SetPos(TPoint{900, 900}, false, false);
  SetObjectName(unit.get(), "Ann");
  const int32_t before = unit->GetSelectionColor();
  CZNConvWindow* w = Open("talk");
  w->Show();
  host.Flush();
  EXPECT_EQ(GetCurrentSpeaker(), unit.get());
  // 992 is 31 << 5, the green channel of a 555 pixel at its maximum.
  EXPECT_EQ(unit->GetSelectionColor(), 992);
  w->Finish();
  EXPECT_EQ(unit->GetSelectionColor(), before);
  delete w;
  // The unit dies at the end of this test, before TearDown, so it must leave the registry queries
  // first.
  RemoveFromRegistryQueries(unit.get());
}

TEST_F(ConvWindowTest, DeletingAShownWindowGivesTheGameBack) {
  g_constIni->SetInt("GamePlay", "ConversationPause", 1);
  Conversations({{"1.conv.xml", kTwoActors}});
  NamedActor("Ann", 1000, 1000);
  // Neither variant calls Finish: deleting a shown window, directly or through
  // CloseAllConversations, has to release pause, input and view lock by itself. The second round
  // also shows that a new conversation can take over after the first was deleted.
  for (int variant = 0; variant < 2; ++variant) {
    CZNConvWindow* w = Open("talk");
    w->Show();
    host.Flush();
    ASSERT_TRUE(m_game->IsPaused());
    if (variant == 0) {
      delete w;
    } else {
      CloseAllConversations();
    }
    EXPECT_FALSE(m_game->IsPaused()) << variant;
    EXPECT_FALSE(IsPlayerInputBlocked()) << variant;
    EXPECT_FALSE(m_game->IsViewLocked()) << variant;
    EXPECT_EQ(GetCurrentConversation(), nullptr);
    EXPECT_FALSE(IsConversationShown());
  }
}

TEST_F(ConvWindowTest, InputAlreadyBlockedStaysBlockedAndNoPauseWithoutTheSetting) {
  Conversations({{"1.conv.xml", kTwoActors}});
  NamedActor("Ann", 1000, 1000);  // the local player plays: its input can be blocked
  // Blocked before the window appears, so Finish has to bring back the earlier state rather than
  // simply unblock.
  BlockPlayerInput(true, true);
  ASSERT_TRUE(IsPlayerInputBlocked());
  CZNConvWindow* w = Open("talk");
  w->Show();
  EXPECT_FALSE(m_game->IsPaused()) << "no ConversationPause: no pause";
  w->Finish();
  EXPECT_TRUE(IsPlayerInputBlocked());
  delete w;
}

TEST_F(ConvWindowTest, ClicksAndTheSpaceBarFollowTheInputRules) {
  Conversations({{"1.conv.xml", kTwoActors}});
  NamedActor("Ann", 1000, 1000);
  NamedActor("Bob", 1000, 1000);
  CZNConvWindow* w = Open("talk");
  w->Show();
  host.Flush();
  ASSERT_EQ(w->m_candidates.size(), 2u);
  // Outside the inner rect, and the space bar while a choice is offered.
  const TShortRect& r = w->Rect();
  host.LDown(r.left + 2, r.top + 2);
  host.LUp(r.left + 2, r.top + 2);
  host.KeyDown(0x20);
  host.KeyUp(0x20);
  host.Flush();
  EXPECT_EQ(w->m_currentPhrase, 0);
  EXPECT_FALSE(w->m_finished);
  // Clicking on the phrase text does not take a choice either.
  ClickOn(w->FindChild(kConvIdPhrase));
  EXPECT_EQ(w->m_currentPhrase, 0);
  // The second choice.
  ClickOn(w->FindChild(1));
  EXPECT_EQ(w->m_currentPhrase, 2);
  EXPECT_EQ(Text(w, kConvIdPhrase), "No.");
  // The return script has already run when the phrase is spoken; the value is there before the
  // player ends the conversation.
  EXPECT_EQ(g_environment->GetValue("/talk/Return Value"), "refused");
  EXPECT_TRUE(w->m_candidates.empty());
  host.KeyDown(0x20);
  host.Flush();
  EXPECT_TRUE(w->m_finished) << "the space bar with nothing left ends it";
  delete w;
}

// The window holds the keyboard, yet Esc and F10 still open and close the
// game menu as they do over the map; a window that held the pause while
// the conversation paused the game gives it back without the pause
// window, which the conversation never shows.
TEST_F(ConvWindowTest, TheGameMenuKeysStillReachTheGame) {
  g_constIni->SetInt("GamePlay", "ConversationPause", 1);
  Conversations({{"1.conv.xml", kTwoActors}});
  NamedActor("Ann", 1000, 1000);
  NamedActor("Bob", 1000, 1000);
  CZNConvWindow* w = Open("talk");
  w->Show();
  host.Flush();
  UserInput* input = m_game->GetInput();
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(host.Desktop()->GetFocus(), w);
  // The controller posts its game-menu messages to the host's queue.
  SetAppSystem(host.System());
  // Press and release are both sent, so one loop covers both keys although they act on different
  // halves of the stroke. Advancing the host delivers the posted menu message before the checks.
  for (uint32_t key : {0x1Bu, 0x79u}) {
    SCOPED_TRACE(key);
    const uint32_t shown = input->GetGameMenuShowCount();
    // F10 acts on its press, Esc on its release.
    host.KeyDown(key);
    host.KeyUp(key);
    host.Advance(5);
    EXPECT_EQ(input->GetGameMenuShowCount(), shown + 1);
    EXPECT_TRUE(input->IsGameMenuOpen());
    host.KeyDown(key);
    host.KeyUp(key);
    host.Advance(5);
    EXPECT_FALSE(input->IsGameMenuOpen());
  }
  SetAppSystem(nullptr);
  EXPECT_EQ(w->m_currentPhrase, 0) << "the keys did not move the conversation on";
  // The game menu's hold of the pause: taken and given back while the
  // conversation pauses the game.
  PauseHoldCount = 1;
  ASSERT_TRUE(HoldGamePause());
  ReleaseGamePause();
  EXPECT_TRUE(m_game->IsPaused());
  EXPECT_FALSE(m_game->IsPauseMenuShown()) << "no pause window over a conversation";
  w->Finish();
  EXPECT_FALSE(m_game->IsPaused());
  delete w;
  // Without a conversation the player's own pause brings its window back.
  m_game->SetPause(1);
  PauseHoldCount = 1;
  ASSERT_TRUE(HoldGamePause());
  EXPECT_FALSE(m_game->IsPauseMenuShown());
  ReleaseGamePause();
  EXPECT_TRUE(m_game->IsPauseMenuShown());
  PauseHoldCount = 0;
}

TEST_F(ConvWindowTest, HoveringAChoiceTurnsItYellowAndLeavingGreen) {
  Conversations({{"1.conv.xml", kTwoActors}});
  CZNConvWindow* w = Open("talk");
  w->Show();
  host.Flush();
  // The notifications go straight to the handler, 0x8001 for entering and 0x8002 for leaving, so
  // the test does not depend on how the host tracks the mouse.
  w->OnMouseNotify(0x8001, CentreOf(w->FindChild(0)));
  EXPECT_EQ(Colour(w, 0), 0xFFFF14u);
  EXPECT_EQ(w->HoveredChoice(), w->FindChild(0));
  w->OnMouseNotify(0x8002, CentreOf(w->FindChild(0)));
  EXPECT_EQ(Colour(w, 0), 0x41FF41u);
  w->OnMouseNotify(0x8001, CentreOf(w->FindChild(kConvIdPhrase)));
  EXPECT_EQ(Colour(w, kConvIdPhrase), 0xFFFFFFu) << "the phrase text does not light up";
  EXPECT_EQ(w->HoveredChoice(), nullptr);
  delete w;
}

TEST_F(ConvWindowTest, LongTextsSwitchToTheLargePanelForGood) {
  std::string many = "<conversation name='long'><actor name='A'/>"
                     "<phrase text='start' actor='A' followup='choice' followup_phrases='c'/>";
  // Twelve phrases share the label 'c', so the single follow-up label offers all of them at once,
  // more text than the small panel holds.
  for (int i = 0; i < 12; ++i) many += "<phrase label='c' text='choice number " + std::to_string(i) + "'/>";
  many += "<phrase label='short' text='short'/></conversation>";
  Conversations({{"1.conv.xml", many}, {"2.conv.xml", kTwoActors}});
  CZNConvWindow* w = Open("long");
  w->Show();
  host.Flush();
  EXPECT_TRUE(w->IsLarge());
  ClickOn(w->FindChild(0));
  EXPECT_TRUE(w->IsLarge()) << "never back to small";
  delete w;
  // The switch lasts for one window only; a new window starts small again.
  CZNConvWindow* small = Open("talk");
  small->Show();
  host.Flush();
  EXPECT_FALSE(small->IsLarge());
  delete small;
}

TEST_F(ConvWindowTest, WithoutBoundActorsTheViewStaysAndTheLockEndsCleared) {
  Conversations({{"1.conv.xml", kTwoActors}});
  view = new CZNView();
  view->SetViewport(TRect{400, 400, 1423, 1033}, nullptr);
  const TRect before = view->GetViewport();
  // Locked beforehand to show the edge case: no object on the map bears an actor's name, so Show
  // has no centre to move to and does not save the lock, and Finish leaves the view unlocked.
  m_game->SetViewLocked(true);
  CZNConvWindow* w = Open("talk");
  w->Show();
  EXPECT_EQ(view->GetViewport(), before);
  w->Finish();
  EXPECT_FALSE(m_game->IsViewLocked()) << "the lock was never saved, so 0 is written back";
  delete w;
}

TEST_F(ConvWindowTest, RestoreViewPutsTheViewportBack) {
  Conversations({{"1.conv.xml",
                  "<conversation name='r' restore_view='1'><actor name='Far'/><phrase text='hi' actor='Far'/>"
                  "</conversation>"},
                 {"2.conv.xml", "<conversation name='n'><actor name='Far'/><phrase text='hi' actor='Far'/>"
                                "</conversation>"}});
  // Far outside the viewport set below, so showing either conversation has to move the view.
  NamedActor("Far", 3000, 3000);
  view = new CZNView();
  view->SetViewport(TRect{400, 400, 1423, 1033}, nullptr);
  const TRect before = view->GetViewport();
  for (const char* name : {"r", "n"}) {
    // Both rounds start from the same viewport, whatever the round before left behind.
    view->SetViewport(before, nullptr);
    CZNConvWindow* w = Open(name);
    w->Show();
    EXPECT_NE(view->GetViewport(), before) << "the view moved to the actors";
    w->Finish();
    if (std::string(name) == "r") {
      EXPECT_EQ(view->GetViewport(), before);
    } else {
      EXPECT_NE(view->GetViewport(), before);
    }
    delete w;
  }
}

TEST_F(ConvWindowTest, EachSpokenPhraseStopsTheLastVoice) {
  // Installed before the window opens, because the opening phrase already stops a voice. It is
  // taken out again only after the window is deleted, so no call from the window reaches a deleted
  // manager.
  auto* sound = new CountingSoundManager();
  CZNSoundManager* saved = g_soundManager;
  g_soundManager = sound;
  Conversations({{"1.conv.xml",
                  "<conversation name='v'><phrase text='one' followup='choice' followup_phrases='a'/>"
                  "<phrase label='a' text='two'/><phrase label='a' text='three'/></conversation>"}});
  CZNConvWindow* w = Open("v");
  w->Show();
  host.Flush();
  // The running total is 1 for the opening phrase, 2 after the chosen phrase and 3 after Finish,
  // which silences the last voice.
  EXPECT_EQ(sound->voiceStops, 1) << "the phrase stops; the choices do not";
  ClickOn(w->FindChild(0));
  EXPECT_EQ(sound->voiceStops, 2);
  w->Finish();
  EXPECT_EQ(sound->voiceStops, 3);
  delete w;
  g_soundManager = saved;
  delete sound;
}

TEST_F(ConvWindowTest, AnUnknownConversationEndsOnItsFirstDisplay) {
  Conversations({});
  // Init reports no error for an unknown name; the window ends itself once shown, but it still has
  // to be deleted.
  CZNConvWindow* w = Open("nothing");
  w->Show();
  host.Flush();
  EXPECT_TRUE(w->m_finished);
  EXPECT_EQ(GetCurrentConversation(), nullptr);
  delete w;
}

// --- The script functions ---

TEST_F(ConvWindowTest, RunConvWaitsForThePlayerAndReturnsTheReturnValue) {
  Conversations({{"1.conv.xml", kTwoActors}});
  NamedActor("Ann", 1000, 1000);
  // The two notes take the result by different paths: RunConv returns it when the conversation
  // ends, and ConvResult reads it by name afterwards, when the window is already gone. The first
  // entry creates the window, the second shows it, and later entries wait for the player.
  auto r = Start("{ NoteText(RunConv(\"talk\")); NoteText(ConvResult(\"talk\")); }");
  EXPECT_TRUE(Step(r.get()));
  EXPECT_EQ(GetCurrentConversation(), nullptr) << "not shown in the first entry";
  EXPECT_TRUE(Step(r.get()));
  CZNConvWindow* w = GetCurrentConversation();
  ASSERT_NE(w, nullptr);
  ClickOn(w->FindChild(0));
  EXPECT_TRUE(Step(r.get())) << "the last phrase waits for a click";
  host.KeyDown(0x20);
  host.Flush();
  EXPECT_TRUE(w->m_finished);
  EXPECT_FALSE(Step(r.get()));
  EXPECT_EQ(g_textNotes, (std::vector<std::string>{"agreed", "agreed"}));
  EXPECT_FALSE(IsConversationShown());
}

TEST_F(ConvWindowTest, ASecondConversationWaitsHiddenUntilTheFirstIsDeleted) {
  Conversations({{"1.conv.xml", kTwoActors},
                 {"2.conv.xml", "<conversation name='other'><phrase text='me too'/></conversation>"}});
  auto first = Start("{ NoteText(RunConv(\"talk\")); }");
  auto second = Start("{ NoteText(RunConv(\"other\")); }");
  // The entries are interleaved so that both windows exist before either is shown. The first
  // script then gets the screen, and the second stays waiting with its window hidden.
  Step(first.get());
  Step(second.get());
  Step(first.get());
  Step(second.get());
  ASSERT_EQ(GetOpenConversations().size(), 2u);
  CZNConvWindow* a = GetOpenConversations()[0];
  CZNConvWindow* b = GetOpenConversations()[1];
  EXPECT_EQ(GetCurrentConversation(), a);
  EXPECT_FALSE(b->GetStyle() & kUiVisible);
  ClickOn(a->FindChild(1));
  host.KeyDown(0x20);
  host.Flush();
  EXPECT_TRUE(a->m_finished);
  EXPECT_FALSE(Step(first.get())) << "the first script takes its result and deletes its window";
  EXPECT_EQ(GetOpenConversations().size(), 1u);
  // Deleting the first window does not show the second by itself; that happens on the waiting
  // script's next entry.
  EXPECT_TRUE(Step(second.get()));
  EXPECT_EQ(GetCurrentConversation(), b);
  EXPECT_TRUE(b->GetStyle() & kUiVisible);
  host.KeyDown(0x20);
  host.Flush();
  EXPECT_FALSE(Step(second.get()));
  // The second conversation has no return script, so its result is empty.
  EXPECT_EQ(g_textNotes, (std::vector<std::string>{"refused", ""}));
}

TEST_F(ConvWindowTest, StepFormBindsActorsAndCopiesGoNullWithTheWindow) {
  Conversations({{"1.conv.xml", kTwoActors}});
  CZNScriptObj* robert = NamedActor("Robert", 1000, 1000);
  // Bob is bound to an object named Robert, so the binding must come from SetActor and not from
  // the name. The first ActorPresent runs before the conversation is shown and the second after
  // Run has deleted the window, so both report 0. Unlike RunConv, Run shows the window in the
  // entry that calls it.
  const std::string body =
      "{ Conversation c; Conversation never;\n"
      "  c.Init(\"talk\"); c.SetActor(\"Bob\", UnitOf(" + std::to_string(robert->handle) + "));\n"
      "  c.SetActor(\"Nobody\", UnitOf(1)); c.SetDefActor(\"Narrator\", \"missing.bmp\");\n"
      "  if (ActorPresent(\"Bob\")) Note(1); else Note(0);\n"
      "  c.Run(); if (ActorPresent(\"Bob\")) Note(1); else Note(0);\n"
      "  c.Run(); never.Run(); NoteText(ConvResult(\"talk\")); }";
  auto r = Start(body.c_str());
  EXPECT_TRUE(Step(r.get()));
  CZNConvWindow* w = GetCurrentConversation();
  ASSERT_NE(w, nullptr);
  // Index 1 is Bob's place in the conversation's actor list.
  EXPECT_EQ(w->m_actorObjects[1], robert);
  EXPECT_EQ(w->DefaultName(), "Narrator");
  EXPECT_EQ(w->DefaultIcon(), nullptr);
  ClickOn(w->FindChild(0));
  EXPECT_EQ(GetCurrentSpeaker(), robert);
  host.KeyDown(0x20);
  host.Flush();
  EXPECT_FALSE(Step(r.get()));
  EXPECT_EQ(g_convNotes, (std::vector<int32_t>{0, 0})) << "ActorPresent asks the shown conversation only";
  EXPECT_EQ(g_textNotes, std::vector<std::string>{"agreed"});
  EXPECT_EQ(errors, (std::vector<std::string>{"Possibly invalid actor name for function 'Conversation::SetActor'",
                                              "Use of uninitialized 'Conversation' object!",
                                              "Use of uninitialized 'Conversation' object!"}))
      << "the second Run and a value never initialised";
  EXPECT_EQ(GetCurrentSpeaker(), nullptr);
  EXPECT_FALSE(IsConversationShown());
}

// A narrator given an empty picture name has no picture, and that is no
// error worth a log line; a named file that is missing still is.
TEST_F(ConvWindowTest, AnEmptyPictureNameMeansNoPictureWithoutAnError) {
  GetLog()->SetErrorsEnabled(true);
  ASSERT_EQ(GetLog()->Open("conv.log"), nullptr);
  Conversations({{"1.conv.xml", kTwoActors}});
  auto r = Start("{ Conversation c; c.Init(\"talk\"); c.SetDefActor(\"Narrator\", \"\"); c.Run(); }");
  EXPECT_TRUE(Step(r.get()));
  CZNConvWindow* w = GetCurrentConversation();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->DefaultName(), "Narrator");
  EXPECT_EQ(w->DefaultIcon(), nullptr);
  w->SetDefaultActor("Narrator", "missing.bmp");
  EXPECT_EQ(w->DefaultIcon(), nullptr);
  // Closed before reading, so that everything written is in the file.
  GetLog()->Close();
  std::ifstream in(dir.Path() + "/conv.log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  EXPECT_EQ(log.find("('')"), std::string::npos) << log;
  EXPECT_NE(log.find("SetActor: Icon bitmap not found ('missing.bmp')!"), std::string::npos) << log;
}

TEST_F(ConvWindowTest, InitOnAShownValueFinishesTheOldWindowFirst) {
  g_constIni->SetInt("GamePlay", "ConversationPause", 1);
  Conversations({{"1.conv.xml", kTwoActors}});
  auto r = Start("{ Conversation c; c.Init(\"talk\"); c.Run(); Note(5); }");
  EXPECT_TRUE(Step(r.get()));
  ASSERT_NE(GetCurrentConversation(), nullptr);
  EXPECT_TRUE(m_game->IsPaused());
  // What Init does to the window its value held: deleted, finished first.
  CZNConvWindow* shown = GetCurrentConversation();
  ASSERT_EQ(GetOpenConversations().size(), 1u);
  // Scripts hold such a value instead of a pointer. It identifies a slot and a generation, so once
  // the window is deleted the old value no longer resolves, even when a new window reuses the
  // slot.
  const uint32_t value = ConvValueOfWindow(shown);
  const uint32_t copy = value;
  DeleteConvWindowOfValue(value);
  EXPECT_EQ(ConvWindowOfValue(copy), nullptr) << "every copy of the value reads as null";
  auto* other = new CZNConvWindow(2, 0);
  EXPECT_NE(ConvValueOfWindow(other), copy) << "a new window in the same slot has a new generation";
  EXPECT_EQ(ConvWindowOfValue(copy), nullptr);
  delete other;
  EXPECT_FALSE(m_game->IsPaused());
  EXPECT_FALSE(IsPlayerInputBlocked());
  // The script is still inside Run when its window disappears. The next entry reports the null
  // value and carries on to Note(5), so the script ends instead of waiting forever.
  EXPECT_FALSE(Step(r.get())) << "the deleted window reads as null: Run reports and returns";
  EXPECT_EQ(errors, std::vector<std::string>{"Use of uninitialized 'Conversation' object!"});
  EXPECT_EQ(g_convNotes, std::vector<int32_t>{5});
}

TEST_F(ConvWindowTest, ListConvsNamesTheGameRegistryFirst) {
  // Run before any registry is loaded: the list is then empty rather than an error.
  auto r = Start("{ NoteText(_ListConvs()); }");
  EXPECT_FALSE(Step(r.get()));
  // Written before Conversations, which loads both directories. The expected "b a c" puts the
  // game's conversation before the map's two, and the file name shared by the two directories
  // causes no clash.
  dir.Write("CurrentGame/conversations/1.conv.xml", "<conversation name='b'/>");
  Conversations({{"1.conv.xml", "<conversation name='a'/>"}, {"2.conv.xml", "<conversation name='c'/>"}});
  auto again = Start("{ NoteText(_ListConvs()); }");
  EXPECT_FALSE(Step(again.get()));
  EXPECT_EQ(g_textNotes, (std::vector<std::string>{"", "b a c"}));
}

}  // namespace
