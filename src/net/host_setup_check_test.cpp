/*
 * Feeds the set-up check one accepted record and a table of damaged ones. Each case starts from
 * the same good record and spoils one thing, either as a field before the bytes are made or in the
 * bytes themselves, and must get the error text without the output being written.
 */
#include "net/host_setup_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "foundation/object.h"
#include "game/gameplay/game_setup.h"

namespace {

TZNGameSetup Good() {
  TZNGameSetup s;
  SetDefaultGameSetup(&s, 1234, 4);
  CopySetupText(s.mapname, sizeof s.mapname, "Maps/Isle");
  // A non-zero profile inside the list of 3 used below; 0 would pass whatever the list length.
  s.profile[1] = 2;
  s.check = ComputeSettingsChecksum(s);
  return s;
}

}  // namespace

TEST(HostSetupCheck, RefusesRecordsThatCannotBeUsed) {
  struct Case {
    const char* what;
    std::function<void(TZNGameSetup*)> edit;  // on the record, check value recomputed
    std::function<void(uint8_t*)> raw;        // on the bytes after that
  } const cases[] = {
      {"row order not a permutation", [](TZNGameSetup* s) { s->indexmap[3] = 2; }, nullptr},
      {"row order out of range", [](TZNGameSetup* s) { s->indexmap[0] = 8; }, nullptr},
      {"race out of range", [](TZNGameSetup* s) { s->race[2] = 3; }, nullptr},
      {"control out of range", [](TZNGameSetup* s) { s->control[7] = 3; }, nullptr},
      {"profile outside the list", [](TZNGameSetup* s) { s->profile[1] = 5; }, nullptr},
      {"no players", [](TZNGameSetup* s) { s->maxplayers = 0; }, nullptr},
      {"nine players", [](TZNGameSetup* s) { s->maxplayers = 9; }, nullptr},
      {"map outside the folders", [](TZNGameSetup* s) { CopySetupText(s->mapname, 92, "../../etc/x"); }, nullptr},
      {"absolute map", [](TZNGameSetup* s) { CopySetupText(s->mapname, 92, "/etc/x"); }, nullptr},
      {"victory outside the folders", [](TZNGameSetup* s) { CopySetupText(s->victorycond, 32, "C:x"); }, nullptr},
      {"unterminated map name", nullptr, [](uint8_t* b) { std::memset(b + 144, 'a', 92); }},
      {"unterminated victory", nullptr, [](uint8_t* b) { std::memset(b + 96, 'a', 32); }},
      {"unterminated threshold", nullptr, [](uint8_t* b) { std::memset(b + 128, '1', 16); }},
      {"wrong check value", nullptr, [](uint8_t* b) { b[0] ^= 1; }},
  };
  uint8_t bytes[kGameSetupBytes];
  TZNGameSetup got;
  const TZNGameSetup good = Good();
  GameSetupToBytes(good, bytes);
  ASSERT_EQ(CheckHostSetup(bytes, sizeof bytes, 3, &got), nullptr);
  EXPECT_TRUE(got == good);
  // A count of -1 skips the profile test, and the output may be null.
  EXPECT_EQ(CheckHostSetup(bytes, sizeof bytes, -1, nullptr), nullptr);
  EXPECT_STREQ(CheckHostSetup(bytes, 239, 3, &got), ERR_INVALIDFORMAT);
  EXPECT_STREQ(CheckHostSetup(nullptr, 240, 3, &got), ERR_INVALIDFORMAT);
  for (const Case& c : cases) {
    TZNGameSetup s = good;
    if (c.edit) {
      c.edit(&s);
      // Recomputed so that the refusal comes from the edited field and not from a stale check
      // value.
      s.check = ComputeSettingsChecksum(s);
    }
    GameSetupToBytes(s, bytes);
    // Damage done here gets no new check value, so flipping one bit of byte 0 is enough to be
    // refused.
    if (c.raw) c.raw(bytes);
    TZNGameSetup untouched = good;
    // The changed seed tells the output apart from the record under test, so a write to it would
    // show below.
    untouched.seed = 99;
    TZNGameSetup out = untouched;
    EXPECT_STREQ(CheckHostSetup(bytes, sizeof bytes, 3, &out), ERR_INVALIDFORMAT) << c.what;
    EXPECT_TRUE(out == untouched) << c.what;
  }
}
