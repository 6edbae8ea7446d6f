#include "game/gameplay/selection.h"

#include <functional>

#include "game/gameplay/gameplay_test_support.h"
#include "game/objects/item_holder.h"
#include "game/objects/unit.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using gameplay_test::GameplayTest;

class SelectionTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    CZNScriptClass* c = m_classes;
    // Objects by letter: u, v own units of two classes; h own hero; b own
    // building; i own item holder; e, f enemy units; g enemy building.
    m_by['u'] = Make(&c[0], kMapObjUnit, 0);
    m_by['v'] = Make(&c[1], kMapObjUnit, 0);
    m_by['h'] = Make(&c[2], kMapObjUnit | kMapObjHero, 0);
    m_by['b'] = Make(&c[3], kMapObjBuilding, 0);
    auto holder = std::make_unique<CZNItemHolder>(&c[3]);
    holder->health = 10;
    holder->SetPlayer(0);
    m_by['i'] = holder.get();
    m_objects.push_back(std::move(holder));
    m_by['e'] = Make(&c[0], kMapObjUnit, 1);
    m_by['f'] = Make(&c[0], kMapObjUnit, 1);
    m_by['g'] = Make(&c[3], kMapObjBuilding, 1);
    m_by['x'] = Make(&c[0], 0, 0);  // no category: never selectable
    CZNScriptObj* dead = Make(&c[0], kMapObjUnit, 0);
    dead->health = 0;
    m_by['d'] = dead;
  }
  uint16_t H(char c) { return m_by[static_cast<unsigned char>(c)]->handle; }
  // "+u" adds u, "-u" removes it; answers the handles as letters.
  std::string Run(CZNSelection* s, const std::string& steps) {
    for (size_t i = 0; i + 1 < steps.size(); i += 2) {
      if (steps[i] == '+') s->Add(H(steps[i + 1]));
      if (steps[i] == '-') s->Remove(H(steps[i + 1]));
    }
    return Letters(*s);
  }
  std::string Letters(const CZNSelection& s) {
    std::string out;
    for (uint16_t h : s.handles)
      for (int c = 0; c < 128; ++c)
        if (m_by[c] && m_by[c]->handle == h) out += static_cast<char>(c);
    return out;
  }
  CZNScriptObj* m_by[128] = {};
};

TEST_F(SelectionTest, TypeKindAndControlRules) {
  struct Case {
    const char* steps;
    const char* handles;
    int32_t type, kind, control;
    size_t classes;
  } cases[] = {
      {"", "", 0, 0, 1, 0},
      {"+h", "h", 3, 2, 1, 1},
      {"+h+u", "hu", 3, 3, 1, 2},         // a hero then a unit: several units
      {"+u+v+u", "uv", 3, 3, 1, 2},       // no duplicates
      {"+u+b", "u", 3, 1, 1, 1},          // own building never joins units
      {"+b+u", "u", 3, 1, 1, 1},          // a unit replaces the building
      {"+b+i", "b", 1, 4, 1, 1},          // a building stands alone
      {"+i", "i", 1, 5, 1, 1},
      {"+e", "e", 3, 1, 0, 1},            // an enemy unit is shown alone
      {"+e+b", "b", 1, 4, 1, 1},          // own building replaces it
      {"+e+f", "e", 3, 1, 0, 1},          // a second enemy never joins
      {"+u+e", "u", 3, 1, 1, 1},
      {"+g", "g", 1, 4, 0, 1},
      {"+x+d", "", 0, 0, 1, 0},           // no category, dead
      {"+u-u", "", 0, 0, 1, 0},           // the last removal resets
      {"+u+v-v", "u", 3, 3, 1, 1},        // several fallen to one keep kind 3
      {"+u+v-b", "uv", 3, 3, 1, 2},       // removing an absent handle
      {"+h+u+v-h", "uv", 3, 3, 1, 2},
  };
  for (const Case& c : cases) {
    CZNSelection s;
    s.SetOwner(P(0));
    EXPECT_EQ(Run(&s, c.steps), c.handles) << c.steps;
    EXPECT_EQ(s.type, c.type) << c.steps;
    EXPECT_EQ(s.kind, c.kind) << c.steps;
    EXPECT_EQ(s.control, c.control) << c.steps;
    EXPECT_EQ(s.classes.size(), c.classes) << c.steps;
  }
}

TEST_F(SelectionTest, ArmyMembersAndFreeUnitsReplaceOnlyUpward) {
  // a, c: own units serving the hero h (army members, type 2).
  for (char letter : {'a', 'c'}) {
    auto member = std::make_unique<CZNUnit>(&m_classes[1], nullptr);
    member->health = 10;
    member->AddFlags(kMapObjUnit);
    member->SetPlayer(0);
    member->hero = H('h');
    m_by[static_cast<unsigned char>(letter)] = member.get();
    m_objects.push_back(std::move(member));
  }
  struct Case {
    const char* steps;
    const char* handles;
    int32_t type, kind;
  } cases[] = {
      {"+a", "a", 2, 1},
      {"+a+c", "ac", 2, 3},
      {"+u+a", "u", 3, 1},    // an army member never joins free units
      {"+a+c+u", "u", 3, 1},  // a free unit replaces the army members
      {"+h+a", "h", 3, 2},    // nor does it join the hero itself
      {"+b+a", "a", 2, 1},    // it replaces a building
  };
  for (const Case& c : cases) {
    CZNSelection s;
    s.SetOwner(P(0));
    EXPECT_EQ(Run(&s, c.steps), c.handles) << c.steps;
    EXPECT_EQ(s.type, c.type) << c.steps;
    EXPECT_EQ(s.kind, c.kind) << c.steps;
    EXPECT_EQ(s.control, 1) << c.steps;
  }
}

TEST_F(SelectionTest, SharedControlAndRefresh) {
  CZNSelection s;
  s.SetOwner(P(0));
  Run(&s, "+e");
  EXPECT_EQ(s.control, 0);
  EXPECT_FALSE(s.IsCommandable());
  P(1)->SetDiplomacy(P(0), kRelShareControl);
  s.Refresh();
  EXPECT_EQ(s.control, 1);
  EXPECT_TRUE(s.IsCommandable());
  EXPECT_EQ(Run(&s, "+f+u"), "efu") << "a shared unit joins own units";
  m_by['f']->health = 0;
  s.Refresh();
  EXPECT_EQ(Letters(s), "eu");
  // A vanished object rebuilds the selection on removal.
  const uint16_t gone = H('e');
  for (auto& o : m_objects)
    if (o.get() == m_by['e']) o.reset();
  m_by['e'] = nullptr;
  s.Remove(gone);
  EXPECT_EQ(Letters(s), "u");
  EXPECT_EQ(s.kind, 1);
}

TEST_F(SelectionTest, QueriesAndAssign) {
  CZNSelection s;
  s.SetOwner(P(0));
  EXPECT_TRUE(s.IsCommandable()) << "an empty selection is commandable";
  EXPECT_EQ(s.CommonClass(), nullptr);
  EXPECT_EQ(s.GetFirstObject(), nullptr);
  Run(&s, "+u+v");
  m_classes[1].SetParent(&m_classes[2]);
  m_classes[0].SetParent(&m_classes[2]);
  EXPECT_EQ(s.CommonClass(), &m_classes[2]);
  EXPECT_EQ(s.FindByClass(&m_classes[1]), H('v'));
  EXPECT_EQ(s.FindByClass(&m_classes[2]), 0xFFFF) << "no inheritance";
  EXPECT_EQ(s.FindByClass(nullptr), 0xFFFF);
  EXPECT_TRUE(s.Contains(H('u')));
  EXPECT_EQ(s.GetFirstObject(), m_by['u']);
  std::deque<uint16_t> list{1, 2, 3};
  s.CopyHandles(&list);
  EXPECT_EQ(list, (std::deque<uint16_t>{H('u'), H('v')}));
  CZNSelection t;
  t.Assign(s);
  EXPECT_EQ(Letters(t), "uv");
  EXPECT_EQ(t.owner, P(0));
  EXPECT_EQ(t.kind, 3);
  t.Assign(t);
  EXPECT_EQ(Letters(t), "uv");
  m_classes[0].SetParent(nullptr);
  m_classes[1].SetParent(nullptr);
}

std::string SelectionSave(CZNSelection* s) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    s->Persist(&save);
    save.Close();
  }
  return bytes;
}

const char* SelectionLoad(const std::string& bytes, CZNSelection* s) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    s->Persist(&load);
    return nullptr;
  } catch (const CZNPersistException& e) {
    return e.error;
  }
}

TEST_F(SelectionTest, PersistRoundTripAndBadStreams) {
  CZNSelection s;
  s.SetOwner(P(3));
  P(0)->SetDiplomacy(P(3), kRelShareControl);
  Run(&s, "+u+v");
  ASSERT_EQ(s.Count(), 2);
  const std::string bytes = SelectionSave(&s);
  CZNSelection t;
  ASSERT_EQ(SelectionLoad(bytes, &t), nullptr);
  EXPECT_EQ(Letters(t), "uv");
  EXPECT_EQ(t.owner, P(3));
  EXPECT_EQ(t.kind, 3);
  EXPECT_EQ(t.type, 3);
  EXPECT_EQ(t.control, 1);
  // The classes have no name in any registry: null entries, handles kept.
  ASSERT_EQ(t.classes.size(), 2u);
  EXPECT_EQ(t.classes[0], nullptr);
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZNSelection r;
    EXPECT_NE(SelectionLoad(bytes.substr(0, n), &r), nullptr) << n;
  }
}

}  // namespace
