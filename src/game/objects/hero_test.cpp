// Heroes: units join and leave the army together with their hero handle,
// a full army or an unseen unit is refused, a hero's end empties its army,
// army units show the army's marker colour, and a saved hero comes back
// with its army in order (and the same bytes), while a cut stream is
// refused.
#include "game/objects/hero.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/random.h"
#include "game/objects/objects_test_support.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

std::string Save(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "obj");
  save.Close();
  return bytes;
}

CZNPersistent* Load(const std::string& bytes, const char** error) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* p = nullptr;
  *error = load.LoadObject(&p, "obj");
  return p;
}

class HeroTest : public objects_test::ObjectsTest {
 protected:
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/chief.sc.xml",
              "<class id='Chief' parent='Dummy' cpp_class='CZNHero'><properties max_army='3' sight='500'/></class>");
    dir.Write("classes/spear.sc.xml", "<class id='Spear' parent='Dummy' cpp_class='CZNUnit'/>");
  }
  CZNHero* Hero(int32_t x = 1000) {
    auto* h = KindOf<CZNHero>(New("Chief"));
    EXPECT_NE(h, nullptr);
    if (h) h->SetPos(x, 1000);
    return h;
  }
  CZNUnit* Spear(int32_t x = 1100) {
    auto* u = KindOf<CZNUnit>(New("Spear"));
    EXPECT_NE(u, nullptr);
    if (u) u->SetPos(x, 1000);
    return u;
  }
  static std::deque<uint16_t> Army(const CZNHero* h) { return h->army.handles; }
};

TEST_F(HeroTest, MadeFromItsClassWithTheHeroBits) {
  CZNHero* h = Hero();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->maxarmy, 3);
  EXPECT_TRUE(h->dwFlags & kMapObjHero);
  EXPECT_TRUE(h->dwFlags & kMapObjUnit);
  EXPECT_EQ(h->lastarmyexpbonus, 15);
  EXPECT_EQ(h->lastattacker, 0xFFFF);
  EXPECT_FALSE(h->AttachHero(h)) << "a hero joins no army";
  CZNMapObj* copy = h->Clone();
  ASSERT_NE(KindOf<CZNHero>(copy), nullptr);
  EXPECT_TRUE(copy->dwFlags & kMapObjHero);
  delete copy;
  delete h;
}

TEST_F(HeroTest, AttachAndDetachKeepArmyAndHandleTogether) {
  CZNHero* a = Hero();
  CZNHero* b = Hero(1200);
  CZNUnit* u = Spear();
  CZNUnit* v = Spear(1050);
  EXPECT_TRUE(u->AttachHero(a));
  EXPECT_TRUE(v->AttachHero(a));
  EXPECT_EQ(u->hero, a->handle);
  EXPECT_EQ(Army(a), (std::deque<uint16_t>{uint16_t(u->handle), uint16_t(v->handle)}));
  EXPECT_EQ(GetHeroOf(u), a);
  // Again: true, nothing changes.
  EXPECT_TRUE(u->AttachHero(a));
  EXPECT_EQ(a->ArmySize(), 2);
  // Another hero takes it from the first.
  EXPECT_TRUE(u->AttachHero(b));
  EXPECT_EQ(Army(a), (std::deque<uint16_t>{uint16_t(v->handle)}));
  EXPECT_EQ(Army(b), (std::deque<uint16_t>{uint16_t(u->handle)}));
  EXPECT_EQ(u->hero, b->handle);
  u->DetachHero();
  EXPECT_EQ(u->hero, 0xFFFF);
  EXPECT_TRUE(Army(b).empty());
  // A unit that is not a hero is no hero to follow.
  EXPECT_FALSE(u->AttachHero(v));
  EXPECT_EQ(u->hero, 0xFFFF);
  delete u;
  EXPECT_EQ(a->ArmySize(), 1) << "u had left";
  delete v;
  EXPECT_EQ(a->ArmySize(), 0) << "a unit leaves its army when it is deleted";
  delete a;
  delete b;
}

TEST_F(HeroTest, AFullArmyOrAnUnseenUnitIsRefused) {
  CZNHero* h = Hero();
  CZNUnit* far = Spear(1000 + 2000);
  EXPECT_FALSE(far->AttachHero(h)) << "beyond the hero's sight";
  EXPECT_EQ(far->hero, 0xFFFF);
  CZNUnit* units[4] = {Spear(), Spear(), Spear(), Spear()};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(units[i]->AttachHero(h));
  EXPECT_TRUE(h->IsArmyFull());
  EXPECT_FALSE(units[3]->AttachHero(h));
  EXPECT_EQ(units[3]->hero, 0xFFFF);
  EXPECT_FALSE(units[0]->AttachHero(h)) << "a full army answers false first, even for its own unit";
  for (CZNUnit* u : units) delete u;
  delete far;
  delete h;
}

TEST_F(HeroTest, TheHerosEndEmptiesItsArmy) {
  CZNHero* h = Hero();
  CZNUnit* u = Spear();
  CZNUnit* v = Spear();
  ASSERT_TRUE(u->AttachHero(h));
  ASSERT_TRUE(v->AttachHero(h));
  // A stale entry (a unit that left without telling) and a missing one are
  // dropped too.
  v->hero = 0xFFFF;
  h->army.handles.push_back(60000);
  h->DetachAll();
  EXPECT_TRUE(h->army.handles.empty());
  EXPECT_EQ(u->hero, 0xFFFF);
  ASSERT_TRUE(u->AttachHero(h));
  h->Delete();
  RunUntil(GetGame()->GetGameTimeValue() + 10);
  EXPECT_EQ(u->hero, 0xFFFF);
  delete u;
  delete v;
}

TEST_F(HeroTest, ArmyUnitsShowTheArmyMarker) {
  CZNHero* h = Hero();
  CZNUnit* u = Spear();
  EXPECT_EQ(u->GetSelectionColor(), -1);
  u->AddFlags(kMapObjSelected);
  const int32_t alone = u->GetSelectionColor();
  ASSERT_TRUE(u->AttachHero(h));
  EXPECT_EQ(u->GetSelectionColor(), 32736) << "selected in an army";
  u->RemoveFlags(kMapObjSelected);
  EXPECT_EQ(u->GetSelectionColor(), -1);
  h->AddFlags(kMapObjSelected);
  EXPECT_EQ(u->GetSelectionColor(), 32736) << "its hero is selected";
  u->DetachHero();
  EXPECT_EQ(u->GetSelectionColor(), -1);
  u->AddFlags(kMapObjSelected);
  EXPECT_EQ(u->GetSelectionColor(), alone);
  delete u;
  delete h;
}

TEST_F(HeroTest, AHeroSpeaksThroughItsArmyNowAndThen) {
  CZNHero* h = Hero();
  CZNUnit* u = Spear();
  CRandom random;
  random.SetSeed(7);
  EXPECT_EQ(ArmySpeaker(h, &random), h) << "no army: the hero itself";
  ASSERT_TRUE(u->AttachHero(h));
  int32_t byUnit = 0;
  for (int i = 0; i < 200; ++i) {
    CZNScriptObj* s = ArmySpeaker(h, &random);
    ASSERT_TRUE(s == h || s == u);
    byUnit += s == u;
  }
  // Draws above 40 of 0..100: 60 in 101.
  EXPECT_GT(byUnit, 90);
  EXPECT_LT(byUnit, 150);
  EXPECT_EQ(ArmySpeaker(u, &random), u) << "a unit speaks for itself";
  delete u;
  delete h;
}

TEST_F(HeroTest, SavedWithItsArmyInOrder) {
  CZNHero* h = Hero();
  CZNUnit* u = Spear();
  CZNUnit* v = Spear();
  ASSERT_TRUE(v->AttachHero(h));
  ASSERT_TRUE(u->AttachHero(h));
  h->lastattack = 777;
  h->lastattacker = static_cast<uint16_t>(v->handle);
  h->armyexpgained = 9;
  const uint16_t heroHandle = h->handle;
  const std::deque<uint16_t> army = Army(h);
  const std::string bytes = Save(h);
  // The units leave with the hero; the loaded hero names them again.
  h->army.handles.clear();
  delete h;
  RunUntil(GetGame()->GetGameTimeValue() + 10);

  const char* error = nullptr;
  CZNHero* loaded = KindOf<CZNHero>(Load(bytes, &error));
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->handle, heroHandle);
  EXPECT_EQ(Army(loaded), army);
  EXPECT_EQ(loaded->army.owned, 1) << "the army belongs to the hero";
  EXPECT_EQ(loaded->maxarmy, 3);
  EXPECT_EQ(loaded->lastattack, 777);
  EXPECT_EQ(loaded->lastattacker, v->handle);
  EXPECT_EQ(loaded->armyexpgained, 9);
  EXPECT_EQ(GetHeroOf(u), loaded);
  EXPECT_EQ(Save(loaded), bytes) << "saved again, the same bytes";
  delete loaded;
  RunUntil(GetGame()->GetGameTimeValue() + 10);
  // Cut anywhere, the stream is refused with an error name.
  for (size_t n : {bytes.size() / 4, bytes.size() / 2, bytes.size() - 1}) {
    const char* cut = nullptr;
    CZNPersistent* p = Load(bytes.substr(0, n), &cut);
    EXPECT_NE(cut, nullptr) << n;
    delete p;
    RunUntil(GetGame()->GetGameTimeValue() + 10);
  }
  delete u;
  delete v;
}

}  // namespace
