/*
 * Drives the sound manager end to end against real files in a temporary directory, with a fake
 * view standing in for the game screen. Each test writes its configuration and entity files,
 * creates the manager, which reads them, then plays sounds and checks the result through the
 * channels, the log and the mixer's voices and path settings. Files therefore have to exist before
 * the manager is created, unless a test reloads the entities. PlaySound returns an error text or
 * null, and null also covers requests that were silently skipped, so the tests look at channels
 * and voices to learn what really sounded.
 */
#include "sound/sound_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/geometry.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "sound/sound_entity.h"
#include "sound/sound_mixer.h"
#include "sound/sound_test_support.h"
#include "testsupport/temp_dir.h"

namespace {

// Slots are handed out in the order of these lines, and the tests address them by number: 0 is
// Music, 1-2 Ambient, 3 Ambient2, 4 UnitOrder, 5-8 UnitFight, 9 UnitIdle, 10 UI, 11 Select, 12
// ConvSpeech. NoSuchType gets no slot. Reordering or resizing an entry shifts every later slot
// number used below.
const char kChannels[] =
    "[SoundChannels]\r\nMusic=1\r\nAmbient=2\r\nAmbient2=1\r\nUnitOrder=1\r\nUnitFight=4\r\n"
    "UnitIdle=1\r\nUI=1\r\nSelect=1\r\nConvSpeech=1\r\nNoSuchType=3\r\n";

// The view covers screen (1000, 500)-(1639, 979); the map has twice the
// screen's y, so the view's map rectangle is (1000, 1000)-(1639, 1958) with
// its centre at (1319, 1479).
class SoundManagerFakeView : public CSoundView {
 public:
  // When no view is present the rectangle is left unwritten, so the caller has to rely on the
  // return value.
  bool GetViewRect(TRect* rect) override {
    if (!present) return false;
    *rect = screen;
    return true;
  }
  // Only y is scaled: 500 becomes 1000 and 979 becomes 1958, while x stays as it is. Sound
  // positions in the tests are map coordinates, after this conversion.
  void ScreenRectToMap(TRect* rect) override {
    rect->top *= 2;
    rect->bottom = rect->bottom * 2;
  }
  bool present = true;
  TRect screen{1000, 500, 1639, 979};
};

// Holds the environment that a manager needs, but does not create the manager, so that a test can
// add entities or leave out the configuration first.
class SoundManagerTest : public ::testing::Test {
 protected:
  // The mount table is set up before the file service is mounted into it. The short clips hold
  // 4410 frames (0.1 s at 44100 Hz) and long.wav 44100 (1 s); tests that step the mixer depend on
  // that difference. The second write gives long.wav its real length.
  SoundManagerTest() : m_chdir(m_dir.Path()) {
    FileMountTableInit(4);
    EXPECT_EQ(MountWin32FileService(), nullptr);
    const std::string tone = soundtest::MakeWav(1, 44100, 16, std::vector<int16_t>(4410, 500));
    for (const char* name : {"a.wav", "b.wav", "c.wav", "long.wav"}) m_dir.Write(name, tone);
    m_dir.Write("long.wav", soundtest::MakeWav(1, 44100, 16, std::vector<int16_t>(44100, 500)));
    Entity("hit", "priority=\"UnitFight\" type=\"UnitFight\"", {{"a.wav", "100"}});
    Entity("music", "type=\"Music\" priority=\"Music\"", {{"long.wav", "100"}});
    SetSoundView(&m_view);
  }
  // Runs before the members are destroyed, so the view pointer is cleared while m_view still
  // exists, and the manager goes before the mount table. Deleting is harmless when a test created
  // no manager, since m_manager is then null.
  ~SoundManagerTest() override {
    SetSoundView(nullptr);
    delete m_manager;
    FileMountTableFree();
  }
  // Writes one entity file, with each pair being a file name and its weight. An empty weight
  // leaves the frequency attribute out altogether, which is a different input from "0". Takes
  // effect when the manager is next created or LoadSoundEntities is called.
  void Entity(const std::string& name, const std::string& attributes,
              const std::vector<std::pair<std::string, std::string>>& sounds) {
    std::string xml = "<entity description=\"d\" " + attributes + ">\n";
    for (const auto& s : sounds) {
      xml += "  <sound file=\"" + s.first + "\"";
      if (!s.second.empty()) xml += " frequency=\"" + s.second + "\"";
      xml += "/>\n";
    }
    m_dir.Write("data/sound entities/" + name + ".xml", xml + "</entity>\n");
  }
  // Call at most once per test, because it overwrites m_manager without deleting the previous one.
  // Further settings go into soundConfig separated by \r\n; they land in the [SoundConfig]
  // section, ahead of the channel section.
  CZNSoundManager* Start(const std::string& soundConfig = "Sound=1",
                         const std::string& channels = kChannels) {
    m_dir.Write("Config.ini", "[SoundConfig]\r\n" + soundConfig + "\r\n" + channels);
    m_manager = new CZNSoundManager();
    return m_manager;
  }
  // The default position (-1, -1) means the sound has no place on the map, so only the percentage
  // and the type volume shape it.
  const char* Play(const char* name, uint16_t priority, uint16_t type, int32_t x = -1,
                   int32_t y = -1, uint32_t flags = 0, uint16_t percent = 100) {
    return m_manager->PlaySound(name, priority, type, x, y, flags, percent);
  }
  // The slot must be below the channel count, since GetChannel returns null beyond it.
  CZNSound* Current(uint16_t slot) {
    return KindOf<CZNSound>(m_manager->GetChannel(slot)->GetCurrentSound());
  }
  // Reads what reached the mixer, not what the manager computed: the mixer stores any volume above
  // 0 as 0. The unit is a hundredth of a decibel, so -500 is a gain of about 0.56.
  int32_t PathVolume(uint16_t slot) {
    return m_manager->GetMixer()->GetPathVolume(static_cast<uint16_t>(m_manager->GetChannel(slot)->GetPath()));
  }
  int32_t PathPan(uint16_t slot) {
    return m_manager->GetMixer()->GetPathPan(static_cast<uint16_t>(m_manager->GetChannel(slot)->GetPath()));
  }

  // The declaration order matters: m_chdir is built from m_dir's path, and being destroyed in
  // reverse order it goes first.
  TempDir m_dir;
  ScopedChdir m_chdir;
  SoundManagerFakeView m_view;
  CZNSoundManager* m_manager = nullptr;
};

TEST_F(SoundManagerTest, MakesTheConfiguredChannelsInFileOrder) {
  Start("Sound=1\r\nMusic=0\r\nReverseSpeakers=1");
  ASSERT_TRUE(m_manager->IsSoundOn());
  EXPECT_EQ(g_soundManager, m_manager);
  EXPECT_TRUE(m_manager->IsNullOutput());
  EXPECT_FALSE(m_manager->GetMusicFlag());
  EXPECT_TRUE(m_manager->GetReverseSpeakers());
  // Music=0 clears the music flag but does not remove the music channel, so the count is still
  // 1+2+1+1+4+1+1+1+1 = 13.
  EXPECT_EQ(m_manager->GetChannelCount(), 13);
  const uint16_t types[] = {1, 2, 2, 8, 3, 4, 4, 4, 4, 5, 6, 7, 9};
  for (uint16_t i = 0; i < 13; ++i) EXPECT_EQ(m_manager->GetChannel(i)->GetType(), types[i]) << i;
  EXPECT_EQ(m_manager->GetChannel(13), nullptr);
  EXPECT_EQ(m_manager->GetChannel(0)->GetPathType(1), 30001);
  EXPECT_EQ(m_manager->GetChannel(5)->GetPathType(4), 30008);
  EXPECT_EQ(m_manager->GetTypeChannelCount(2), 2);
  EXPECT_EQ(m_manager->GetEntityCount(), 2u);
  EXPECT_EQ(m_manager->GetTypeVolume(4), 100);
  EXPECT_TRUE(m_manager->IsTypeEnabled(4));
}

// Being off takes precedence over checking the request: an unknown extension and a missing file,
// which are errors with sound on, give null here. The calls without a result are there to show
// that they cope with having no channels.
TEST_F(SoundManagerTest, WithSoundOffEveryCallAnswersWithoutSound) {
  Start("Sound=0");
  EXPECT_FALSE(m_manager->IsSoundOn());
  EXPECT_FALSE(m_manager->IsReady());
  EXPECT_EQ(m_manager->GetChannelCount(), 0);
  EXPECT_EQ(m_manager->GetEntityCount(), 0u);
  EXPECT_EQ(Play("a.wav", 300, 6), nullptr);
  EXPECT_EQ(Play("hit", 0, 0), nullptr);
  EXPECT_EQ(Play("nothing.mp3", 300, 6), nullptr);
  EXPECT_EQ(Play("missing.wav", 300, 6), nullptr);
  EXPECT_EQ(m_manager->CountPlaying(6), 0);
  EXPECT_EQ(m_manager->FindFreeChannel(300, 6, true), CZNSoundManager::kNoChannel);
  m_manager->StopAllChannels();
  m_manager->RecalcVolumeAndPan();
  m_manager->EnableType(4, false);
  EXPECT_FALSE(m_manager->Step(100));
}

TEST_F(SoundManagerTest, WithoutConfigSoundStaysOff) {
  // The log is opened before the manager is created because the message is written during
  // construction, and closed before the file is read back.
  ASSERT_EQ(GetLog()->Open("log.txt"), nullptr);
  m_manager = new CZNSoundManager();
  GetLog()->Close();
  EXPECT_FALSE(m_manager->IsSoundOn());
  EXPECT_NE(m_dir.Read("log.txt").find("Sound Manager can not read Configuration settings"),
            std::string::npos);
}

TEST_F(SoundManagerTest, MoreRequestsThanChannelsFillThemAndThenGetNoSound) {
  Start();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Play("a.wav", 4000, 4), nullptr);
  EXPECT_EQ(m_manager->CountPlaying(4), 4);
  EXPECT_EQ(m_manager->GetMixer()->ActiveVoiceCount(), 4u);
  EXPECT_EQ(Play("b.wav", 4000, 4), nullptr);  // skipped: type 4 never steals
  EXPECT_EQ(m_manager->GetMixer()->ActiveVoiceCount(), 4u);
  // The names show that the skipped b.wav did not replace any of the four running sounds; the null
  // return alone could not tell.
  for (uint16_t slot = 5; slot <= 8; ++slot) EXPECT_STREQ(Current(slot)->GetName(), "a.wav");
  // Ambient steals its last channel when both are busy.
  EXPECT_EQ(Play("a.wav", 700, 2), nullptr);
  EXPECT_EQ(Play("b.wav", 700, 2), nullptr);
  EXPECT_EQ(Play("c.wav", 700, 2), nullptr);
  EXPECT_STREQ(Current(1)->GetName(), "a.wav");
  EXPECT_STREQ(Current(2)->GetName(), "c.wav");
  EXPECT_EQ(m_manager->CountPlaying(2), 2);
  // When the sounds end the channels are free again.
  m_manager->Step(8192);
  // The step is longer than the 4410-frame clips, so all of them have run out.
  EXPECT_EQ(m_manager->CountPlaying(4), 0);
  EXPECT_EQ(Play("b.wav", 4000, 4), nullptr);
  EXPECT_EQ(m_manager->CountPlaying(4), 1);
}

TEST_F(SoundManagerTest, EntitiesPlayByNameAndUnknownExtensionsAreRefused) {
  Start();
  // Priority and type 0 leave the choice to the entity, whose UnitFight attributes give 4000 and
  // 4. Case, a trailing .xml and a leading folder are all ignored in the lookup, so three
  // spellings start three sounds in slots 5, 6 and 7.
  EXPECT_EQ(Play("Hit", 0, 0), nullptr);
  CZNSound* sound = Current(5);
  ASSERT_NE(sound, nullptr);
  EXPECT_STREQ(sound->GetName(), "a.wav");
  EXPECT_EQ(sound->GetPriority(), 4000);
  EXPECT_EQ(sound->GetType(), 4);
  EXPECT_EQ(sound->GetChannelIndex(), 5);
  EXPECT_EQ(Play("HIT.xml", 0, 0), nullptr);
  EXPECT_STREQ(Current(6)->GetName(), "a.wav");
  EXPECT_EQ(Play("folder/hit", 0, 0), nullptr);  // the base name counts
  EXPECT_EQ(m_manager->CountPlaying(4), 3);
  // A name without an extension that matches no entity ends in the same error as an extension that
  // is not supported. A supported extension with no file behind it gives ERR_INVALIDSOUND instead,
  // and leaves the channel empty.
  EXPECT_EQ(Play("Miss", 0, 6), ERR_UNKNOWNSOUNDFILEEXT);
  EXPECT_EQ(Play("noise.mp3", 300, 6), ERR_UNKNOWNSOUNDFILEEXT);
  ASSERT_EQ(GetLog()->Open("log.txt"), nullptr);
  EXPECT_EQ(Play("missing.wav", 300, 6), ERR_INVALIDSOUND);
  GetLog()->Close();
  EXPECT_NE(m_dir.Read("log.txt").find("Error creating sound: missing.wav"), std::string::npos);
  EXPECT_EQ(m_manager->GetChannel(10)->GetCurrentSound(), nullptr);
}

// Files with a missing or zero weight split what is left of 100 evenly, rounded down, and any
// remainder becomes a silent last entry. In "shares" 70 / 2 gives 35 each with nothing over; in
// "silence" 70 / 3 gives 23 each and 1 for silence. In "full" the given weights already pass 100,
// so the open file gets 0 and no silence is added.
TEST_F(SoundManagerTest, EntityWeightsAreCompletedWithShares) {
  Entity("shares", "", {{"a.wav", "30"}, {"b.wav", ""}, {"c.wav", "0"}});
  Entity("silence", "", {{"a.wav", "30"}, {"b.wav", ""}, {"c.wav", ""}, {"d.wav", ""}});
  Entity("half", "", {{"a.wav", "50"}});
  Entity("empty", "priority=\"Foo\"", {});
  Entity("full", "", {{"a.wav", "70"}, {"b.wav", "80"}, {"c.wav", ""}});
  Start();
  struct Case {
    const char* name;
    std::vector<uint16_t> weights;  // the last entry with an empty name is silence
    bool silence;
  } cases[] = {
      {"shares", {30, 35, 35}, false},
      {"silence", {30, 23, 23, 23, 1}, true},
      {"half", {50, 50}, true},
      {"empty", {100}, true},
      {"full", {70, 80, 0}, false},
  };
  for (const Case& c : cases) {
    CZNSoundEntity* entity = m_manager->FindEntity(c.name);
    ASSERT_NE(entity, nullptr) << c.name;
    ASSERT_EQ(entity->GetFileCount(), c.weights.size()) << c.name;
    for (uint16_t i = 0; i < entity->GetFileCount(); ++i) {
      EXPECT_EQ(entity->GetFile(i)->weight, c.weights[i]) << c.name << " " << i;
    }
    const SoundEntityFile* last = entity->GetFile(static_cast<uint16_t>(c.weights.size() - 1));
    EXPECT_EQ(last->name[0] == 0, c.silence) << c.name;
  }
  // An unknown priority name gives 0xFFFF, the same as no priority at all.
  EXPECT_EQ(m_manager->FindEntity("empty")->GetPriority(), 0xFFFF);
  EXPECT_STREQ(m_manager->FindEntity("shares")->GetDescription(), "d");
}

TEST_F(SoundManagerTest, PicksFollowTheWeightsAndNeverRepeatAmongThree) {
  Entity("sixty", "", {{"a.wav", "60"}});
  Entity("three", "", {{"a.wav", "33"}, {"b.wav", "33"}, {"c.wav", "34"}});
  Start();
  // A fixed seed makes the picks repeatable. The expected count is 600 of 1000 with a standard
  // deviation of about 15, so the bounds of 540 and 660 leave nearly four deviations on each side.
  m_manager->GetRandom().SetSeed(77);
  CZNSoundEntity* sixty = m_manager->FindEntity("sixty");
  int played = 0;
  for (int i = 0; i < 1000; ++i) played += sixty->PickSoundFile(m_manager->GetRandom()) ? 1 : 0;
  EXPECT_GT(played, 540);
  EXPECT_LT(played, 660);
  CZNSoundEntity* three = m_manager->FindEntity("three");
  const SoundEntityFile* previous = nullptr;
  for (int i = 0; i < 300; ++i) {
    const SoundEntityFile* file = three->PickSoundFile(m_manager->GetRandom());
    ASSERT_NE(file, nullptr);
    // Weights alone would allow the same file twice running; with three files the picker also has
    // to avoid its previous choice.
    EXPECT_NE(file, previous);
    previous = file;
  }
  // An entity that picks silence plays nothing and reports nothing.
  Entity("quiet", "type=\"UI\"", {{"a.wav", "0"}, {"b.wav", "100"}});
  Entity("mute", "type=\"UI\"", {});
  // These entities were written after the manager had started, so they are unknown until the
  // directory is read again.
  m_manager->LoadSoundEntities();
  EXPECT_EQ(Play("mute", 0, 0), nullptr);
  EXPECT_EQ(m_manager->CountPlaying(6), 0);
}

// Limits are met by dropping the excess, not by refusing the entity: 50 of the 60 files stay,
// f49.wav being the last, and the 230-character name is found under its first 199. Malformed XML,
// another root element and another file extension add no entity.
TEST_F(SoundManagerTest, EntityFilesBeyondTheTablesAreSkipped) {
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 60; ++i) many.push_back({"f" + std::to_string(i) + ".wav", "1"});
  Entity("many", "", many);
  const std::string longName(230, 'n');
  Entity(longName, "", {{"a.wav", "100"}});
  m_dir.Write("data/sound entities/broken.xml", "<entity><sound file=");
  m_dir.Write("data/sound entities/none.xml", "<other/>");
  m_dir.Write("data/sound entities/x.txt", "<entity/>");
  Start();
  CZNSoundEntity* entity = m_manager->FindEntity("many");
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->GetFileCount(), 51);  // 50 files and silence
  EXPECT_STREQ(entity->GetFile(49)->name, "f49.wav");
  EXPECT_EQ(m_manager->GetEntityCount(), 4u);  // hit, music, many, the long one
  EXPECT_NE(m_manager->FindEntity(longName.substr(0, 199).c_str()), nullptr);
}

TEST_F(SoundManagerTest, PrioritiesAndTypesParse) {
  struct Priority {
    const char* text;
    uint16_t value;
  } priorities[] = {
      {"UI+1", 301},        {"Foo", 0xFFFF},       {"7", 7},          {"Ambient + 5", 705},
      {"UnitIdle-100", 5900}, {"highest", 1},      {"Lowest", 0xFFFF}, {"", 0xFFFF},
      {"ambient2", 800},    {"Event+UI", 2000},
  };
  // A name may carry a signed offset, as in 700 + 5 = 705 or 6000 - 100 = 5900. An offset that is
  // not a number adds nothing, so "Event+UI" stays at 2000. Unknown names fall back to 0xFFFF.
  for (const Priority& p : priorities) {
    EXPECT_EQ(CZNSoundManager::ParsePriority(p.text), p.value) << p.text;
  }
  EXPECT_EQ(CZNSoundManager::ParsePriority(nullptr), 0xFFFF);
  EXPECT_EQ(CZNSoundManager::ParseType("UnitFight"), 4);
  EXPECT_EQ(CZNSoundManager::ParseType("convspeech"), 9);
  EXPECT_EQ(CZNSoundManager::ParseType("12"), 12);
  // Unlike priorities, unknown types give 0.
  EXPECT_EQ(CZNSoundManager::ParseType("Nothing"), 0);
  EXPECT_EQ(CZNSoundManager::ParseType(nullptr), 0);
  // Leading blanks are skipped, parsing stops at the first character that is no digit, and values
  // too large are held at the 32-bit maximum.
  EXPECT_EQ(CZNSoundManager::ParseDecimal(" -42x"), -42);
  EXPECT_EQ(CZNSoundManager::ParseDecimal("99999999999"), 0x7FFFFFFF);
}

TEST_F(SoundManagerTest, VolumeAndPanFollowTheDistanceFromTheViewCentre) {
  Start();
  struct Case {
    int32_t x, y;
    int32_t volume, pan;
  } cases[] = {
      {1319, 1479, 0, 0},        // the centre
      {1000, 1958, 0, 0},        // a corner, inside
      {1319, 2579, -500, 0},     // 1100 below the centre
      {1319, 1479 + 1700, -1000, 0},
      {1319, -5000, -1000, 0},
      {900, 1479, 67, 1000},     // 100 left of the view: outside, yet near the centre
      {1739, 1479, 66, -1000},   // 100 right of it (420 from the centre)
      {-100000, 1479, -1000, 10000},
  };
  // Starting from 1 makes a call that leaves its outputs unwritten show up, as the first case
  // expects 0 for both.
  int32_t volume = 1, pan = 1;
  // The expected volumes outside the view fall by 5/6 per map unit past a distance of 500: 1100
  // gives -600 * 5/6 = -500, 1700 gives -1000, which is also the floor, and 419 gives +67. Pan is
  // 10 per unit beyond the left or right edge, up to 10000. Inside the view both are 0, even in a
  // corner 575 units from the centre.
  for (const Case& c : cases) {
    EXPECT_TRUE(m_manager->GetPositionalVolumePan(c.x, c.y, &volume, &pan));
    EXPECT_EQ(volume, c.volume) << c.x << "," << c.y;
    EXPECT_EQ(pan, c.pan) << c.x << "," << c.y;
  }
  m_manager->SetReverseSpeakers(true);
  m_manager->GetPositionalVolumePan(900, 1479, &volume, &pan);
  EXPECT_EQ(pan, -1000);
  // With no view, or an empty one, there is nothing to measure from, so even a far position gives
  // full volume.
  m_view.present = false;
  m_manager->GetPositionalVolumePan(-100000, 1479, &volume, &pan);
  EXPECT_EQ(volume, 0);
  EXPECT_EQ(pan, 0);
  m_view.present = true;
  // Right is one less than left, which makes the width zero when both edges are counted in.
  m_view.screen = TRect{5, 0, 4, 10};  // no width
  m_manager->GetPositionalVolumePan(-100000, 1479, &volume, &pan);
  EXPECT_EQ(volume, 0);
}

TEST_F(SoundManagerTest, PlayedVolumesCombinePositionPercentageAndTypeVolume) {
  Start();
  m_manager->SetTypeVolume(6, 50);
  EXPECT_EQ(Play("a.wav", 300, 6), nullptr);
  // A type volume of 50 costs 500, as does a percentage of 50 below: 10 for each percent under
  // 100.
  EXPECT_EQ(PathVolume(10), -500);
  EXPECT_EQ(Play("a.wav", 300, 3, -1, -1, 0, 50), nullptr);
  EXPECT_EQ(PathVolume(4), -500);
  EXPECT_EQ(Play("a.wav", 4000, 4, 1319, 2579), nullptr);  // -500 from the position
  EXPECT_EQ(PathVolume(5), -500);
  EXPECT_EQ(PathPan(5), 0);
  EXPECT_EQ(Play("a.wav", 4000, 4, 1739, 1479), nullptr);  // 67 counts as full
  EXPECT_EQ(PathVolume(6), 0);
  EXPECT_EQ(PathPan(6), -1000);
  m_manager->SetTypeVolume(7, 65535);  // large factors do not wrap
  EXPECT_EQ(Play("a.wav", 300, 7, -1, -1, 0, 65535), nullptr);
  // A product that wrapped to a negative number would show here, whereas a huge positive one is
  // held at 0 by the mixer.
  EXPECT_EQ(PathVolume(11), 0);
  m_manager->SetTypeVolume(0, 0);
  // The view moves: positional sounds follow, the others take the type volume.
  m_view.screen = TRect{1700, 500, 2339, 979};
  m_manager->SetTypeVolume(4, 50);
  m_manager->RecalcVolumeAndPan();
  // The sound at x 1739 now lies inside the view (1700-2339), so its pan returns to 0 and only the
  // type volume of 50 remains.
  EXPECT_EQ(PathPan(6), 0);
  EXPECT_EQ(PathVolume(6), -500);
  EXPECT_EQ(PathVolume(10), -500);
  EXPECT_EQ(PathVolume(4), 0);  // the percentage is not applied again
}

TEST_F(SoundManagerTest, DisabledTypesAndTypesBeyondTheTablesPlayNothing) {
  Start();
  EXPECT_EQ(Play("a.wav", 4000, 4), nullptr);
  EXPECT_EQ(Play("b.wav", 4000, 4), nullptr);
  m_manager->EnableType(4, false);
  // Disabling a type also stops what it is already playing, and enabling it again does not bring
  // those sounds back.
  EXPECT_EQ(m_manager->CountPlaying(4), 0);
  EXPECT_EQ(Play("a.wav", 4000, 4), nullptr);
  EXPECT_EQ(Play("hit", 0, 0), nullptr);
  EXPECT_EQ(m_manager->CountPlaying(4), 0);
  m_manager->EnableType(4, true);
  EXPECT_EQ(Play("hit", 0, 0), nullptr);
  EXPECT_EQ(m_manager->CountPlaying(4), 1);
  // Types outside the table are ignored without an error: nothing starts, setters have no effect,
  // and getters report volume 0 and disabled.
  EXPECT_EQ(Play("a.wav", 300, 20), nullptr);
  EXPECT_EQ(Play("a.wav", 300, 65535), nullptr);
  EXPECT_EQ(m_manager->GetMixer()->ActiveVoiceCount(), 1u);
  m_manager->SetTypeVolume(25, 10);
  m_manager->EnableType(40, false);
  EXPECT_EQ(m_manager->GetTypeVolume(25), 0);
  EXPECT_FALSE(m_manager->IsTypeEnabled(40));
}

TEST_F(SoundManagerTest, QueuedMusicWaitsOnTheFirstMusicChannel) {
  Start();
  EXPECT_EQ(Play("music", 0, 0), nullptr);
  const uint32_t first = Current(0)->GetVoice();
  EXPECT_EQ(Play("a.wav", 500, 1), nullptr);  // music steals its channel
  // Both sounds share the music channel's mixer path, and starting a voice stops any other voice
  // on its path.
  EXPECT_FALSE(m_manager->GetMixer()->IsActive(first));
  const uint32_t second = Current(0)->GetVoice();
  EXPECT_EQ(Play("long.wav", 500, 1, -1, -1, CZNSoundManager::kPlayMusicQueue), nullptr);
  // The channel's current sound is already the queued one while the earlier voice is still heard,
  // so the earlier voice number had to be saved beforehand.
  const uint32_t queued = Current(0)->GetVoice();
  EXPECT_TRUE(m_manager->GetMixer()->IsActive(second));
  EXPECT_TRUE(m_manager->GetMixer()->IsWaiting(queued));
  // The mixer holds two active voices here, one playing and one waiting, yet the type counts as
  // playing once.
  EXPECT_EQ(m_manager->CountPlaying(1), 1);
  m_manager->Step(8192);
  // a.wav ends within the step, and the mixer then starts the waiting primary voice. long.wav has
  // 44100 frames, so it is still running afterwards.
  EXPECT_FALSE(m_manager->GetMixer()->IsWaiting(queued));
  EXPECT_TRUE(m_manager->GetMixer()->IsActive(queued));
  m_manager->StopAllChannels();
  EXPECT_EQ(m_manager->CountPlaying(1), 0);
  EXPECT_EQ(m_manager->GetMixer()->ActiveVoiceCount(), 0u);
}

TEST_F(SoundManagerTest, ManyChannelsAreCappedAtTheTable) {
  Start("Sound=1", "[SoundChannels]\r\nUnitFight=90\r\nUI=30\r\nMusic=-4\r\n");
  // The table holds 100 channels, filled in file order: UnitFight takes 90, UI gets the remaining
  // 10 of its 30, and a negative count gives none.
  EXPECT_EQ(m_manager->GetChannelCount(), 100);
  EXPECT_EQ(m_manager->GetTypeChannelCount(4), 90);
  EXPECT_EQ(m_manager->GetTypeChannelCount(6), 10);
  EXPECT_EQ(m_manager->GetTypeChannelCount(1), 0);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(Play("a.wav", 300, 6), nullptr);
  // The eleventh request found no extra channel, so the count stays at 10.
  EXPECT_EQ(m_manager->CountPlaying(6), 10);
}

}  // namespace
