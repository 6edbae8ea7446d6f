// Ships: the passengers' holder names its ship and takes the class's
// places, the transport order, the Ship cast, and the saved ship with a
// passenger aboard coming back whole, while a cut stream is refused.
#include "game/objects/ship.h"

#include <string>

#include <gtest/gtest.h>

#include "game/objects/holder.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"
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

class ShipTest : public objects_test::ObjectsTest {
 protected:
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/boat.sc.xml",
              "<class id='Boat' parent='Dummy' cpp_class='CZNShip'><properties max_units_to_board='4'/></class>");
    dir.Write("classes/raft.sc.xml", "<class id='Raft' parent='Dummy' cpp_class='CZNShip'/>");
    dir.Write("classes/sailor.sc.xml", "<class id='Sailor' parent='Dummy' cpp_class='CZNUnit'/>");
  }
  CZNShip* Boat(const char* cls = "Boat") {
    CZNShip* s = KindOf<CZNShip>(New(cls));
    EXPECT_NE(s, nullptr);
    return s;
  }
};

TEST_F(ShipTest, AShipOwnsAHolderNamingIt) {
  CZNShip* s = Boat();
  ASSERT_NE(s, nullptr);
  CZNHolder* h = s->GetHolder();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->ship, s->handle);
  EXPECT_EQ(h->settlement, 0xFFFF);
  EXPECT_EQ(h->maxunits, 4);
  EXPECT_EQ(h->GetOwner(), s);
  EXPECT_EQ(s->aitranssig, "");
  EXPECT_EQ(s->aitrans.x, -1);
  EXPECT_EQ(s->aitrans.y, -1);
  s->SetTransportOrder("boardunit", 300, -7);
  EXPECT_EQ(s->aitranssig, "boardunit");
  EXPECT_EQ(s->aitrans.x, 300);
  EXPECT_EQ(s->aitrans.y, -7);
  s->SetTransportOrder(nullptr, 1, 2);
  EXPECT_EQ(s->aitranssig, "");
  CZNShip* raft = Boat("Raft");
  ASSERT_NE(raft, nullptr);
  EXPECT_EQ(raft->GetHolder()->maxunits, 0) << "no places without the class value";
  const uint16_t holder = s->boardHolder;
  delete s;
  EXPECT_EQ(GetObjectByHandle(holder), nullptr) << "the holder goes with its ship";
  delete raft;
}

TEST_F(ShipTest, SavedWithItsPassengerAndTransportOrder) {
  CZNShip* s = Boat();
  CZNUnit* sailor = KindOf<CZNUnit>(New("Sailor"));
  ASSERT_TRUE(s && sailor);
  s->SetPlayer(2);
  sailor->SetPlayer(2);
  ASSERT_EQ(sailor->EnterHolder(s->GetHolder(), false), 1);
  s->SetTransportOrder("advance", 640, 1280);
  const uint16_t shipHandle = s->handle;
  const uint16_t sailorHandle = sailor->handle;
  const std::string bytes = Save(s);
  delete s;  // and the sailor aboard
  RunUntil(GetGame()->GetGameTimeValue() + 10);
  ASSERT_EQ(GetObjectByHandle(sailorHandle), nullptr);

  const char* error = nullptr;
  CZNShip* loaded = KindOf<CZNShip>(Load(bytes, &error));
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->handle, shipHandle);
  EXPECT_EQ(loaded->aitranssig, "advance");
  EXPECT_EQ(loaded->aitrans.x, 640);
  EXPECT_EQ(loaded->aitrans.y, 1280);
  CZNHolder* h = loaded->GetHolder();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->ship, loaded->handle);
  ASSERT_EQ(h->Units().size(), 1u);
  EXPECT_EQ(h->Units()[0]->handle, sailorHandle);
  EXPECT_EQ(Save(loaded), bytes) << "saved again, the same bytes";
  delete loaded;
  RunUntil(GetGame()->GetGameTimeValue() + 10);

  for (size_t cut : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
    error = nullptr;
    CZNPersistent* p = Load(bytes.substr(0, cut), &error);
    EXPECT_NE(error, nullptr) << cut;
    delete p;
    RunUntil(GetGame()->GetGameTimeValue() + 10);
  }
}

}  // namespace
