/*
 * Checks the random-map record by saving it to memory and loading it back, by loading a stream cut
 * short, and by trying template names in several spellings. The round trip relies on the same
 * Persist method running once against a save stream and once against a load stream.
 */
#include "game/shell/setup_records.h"

#include <gtest/gtest.h>

#include <string>

#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

// The record is taken by non-const reference because Persist, which also fills records on loading,
// is not const.
TZNRandomMapSettings RoundTrip(TZNRandomMapSettings& in) {
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    in.Persist(&save);
    // The bytes arrive through SaveOnClose, so the stream must be closed before they are loaded
    // below.
    save.Close();
  }
  TZNRandomMapSettings out;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  out.Persist(&load);
  return out;
}

TEST(RandomMapSettings, ConstructedEmpty) {
  TZNRandomMapSettings s;
  EXPECT_TRUE(s.templ.empty());
  EXPECT_EQ(s.mapsize, 0);
  for (int i = 0; i < 8; ++i) {
    // A fresh slot is on team 0, not at the -1 that marks a slot taking no part.
    EXPECT_EQ(s.teams[i], 0);
    EXPECT_EQ(s.race[i], 0);
  }
  for (int32_t v : s.switches) EXPECT_EQ(v, 0);
}

TEST(RandomMapSettings, RoundTripKeepsEveryFieldAndRandomRace) {
  TZNRandomMapSettings s;
  s.templ = "data/RandomMap/Continent.rm.xml";
  s.mapsize = 16384;
  s.teams[0] = 1, s.teams[1] = 2, s.teams[2] = -1;
  s.race[0] = 2, s.race[1] = 1, s.race[2] = 0xFF;
  s.switches[TZNRandomMapSettings::kNoTrees] = 1;
  // A value other than 0 or 1 shows that a switch keeps its whole integer instead of shrinking to
  // a flag.
  s.switches[TZNRandomMapSettings::kNoWildlife] = 7;
  TZNRandomMapSettings back = RoundTrip(s);
  EXPECT_TRUE(back == s);
  EXPECT_EQ(back.race[0], 2);
  EXPECT_EQ(back.teams[2], -1);
  EXPECT_EQ(back.switches[TZNRandomMapSettings::kNoWildlife], 7);
}

TEST(RandomMapSettings, TruncatedStreamIsRefused) {
  TZNRandomMapSettings s;
  s.templ = "x";
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    s.Persist(&save);
    save.Close();
  }
  // The end of the record is now gone, so loading must throw rather than return a partly filled
  // record as if it were complete.
  bytes.resize(bytes.size() / 2);
  TZNRandomMapSettings out;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  EXPECT_ANY_THROW(out.Persist(&load));
}

TEST(RandomMapSettings, EmptyTemplateInAnyCase) {
  // The last case stops before ".xml", which shows that part of the file name is not enough.
  const struct {
    const char* name;
    bool empty;
  } cases[] = {{"data/RandomMap/empty.rm.xml", true}, {"DATA/RANDOMMAP/EMPTY.RM.XML", true},
               {"data/RandomMap/Empty.Rm.Xml", true}, {"data/RandomMap/Continent.rm.xml", false},
               {"empty.rm", false}};
  for (const auto& c : cases) {
    TZNRandomMapSettings s;
    s.templ = c.name;
    EXPECT_EQ(s.IsEmptyTemplate(), c.empty) << c.name;
  }
}

}  // namespace
