/*
 * Saves a decoration made from a test script class into memory, destroys it, loads it back and
 * compares position, animation, script class and map cell.
 */
#include "game/objects/decor_obj.h"

#include <string>

#include <gtest/gtest.h>

#include "game/objects/objects_test_support.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

class DecorObjTest : public objects_test::ObjectsTest {
 protected:
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/reed.sc.xml",
              "<class id='ReedObj' cpp_class='CZNDecor'><method sig='idle' vs='s/idle.vs'/>"
              "<properties radius='8'/></class>");
  }
};

std::string DecorObjSave(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "obj");
  save.Close();
  // The string is filled when the file closes, so Close has to come before this return.
  return bytes;
}

TEST_F(DecorObjTest, KeepsPositionAnimationAndClassThroughSaveAndLoad) {
  GiveEntity("ReedObj", objects_test::MakeEntity({{0, 0, 1, 300, 0}, {2, 1, 0, 200, 0}}));
  CZNScriptable* made = nullptr;
  ASSERT_EQ(g_scRegistry->CreateInstance("ReedObj", &made), nullptr);
  auto* d = KindOf<CZNDecorObj>(made);
  ASSERT_NE(d, nullptr);
  d->SetPos(TPoint{1300, 1700}, true, true);
  d->SetClassAnim(1, false);
  const std::string bytes = DecorObjSave(d);
  // The original is gone before loading starts, so the values checked below can come only from the
  // saved bytes.
  d->Remove();
  delete d;

  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* p = nullptr;
  ASSERT_EQ(load.LoadObject(&p, "obj"), nullptr);
  auto* l = KindOf<CZNDecorObj>(p);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->GetPos().x, 1300);
  EXPECT_EQ(l->GetPos().y, 1700);
  EXPECT_EQ(l->GetClassAnim(), 1);
  ASSERT_NE(l->GetScriptClass(), nullptr);
  EXPECT_EQ(l->GetScriptClass(), Class("ReedObj"));
  EXPECT_EQ(l->GetClassRadius(), 8);
  // The cell index is row * 128 + column with cells of 256: 1700 / 256 = 6 and 1300 / 256 = 5 give
  // slot 773. Loading must therefore also put the object back on the map.
  EXPECT_EQ(l->cell, &map->slots[(1700 / 256) * 128 + 1300 / 256]);
  l->Remove();
  delete l;
}

}  // namespace
