// The starting environment of a game mounted from a pack: a file cut short
// refuses the start with a message that names it in its pack.
#include "game/scriptapi/game_scripts.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/file_failure.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/shell/game_mount.h"
#include "game/shell/game_mount_test_support.h"
#include "game/shell/game_test_pack.h"
#include "game/shell/startup_failure.h"
#include "testsupport/temp_dir.h"

namespace {

using StartingEnvironment = MountedFilesTest;

// A pack whose environment file is empty (its directory damaged): the
// start is refused with the stream's error, and the message names the file
// in its pack and says that it ended, not merely "READFAIL".
TEST_F(StartingEnvironment, AFileCutShortInAPackIsNamed) {
  dir.Write("packs/.keep", "");
  const std::string whole("\x01\x00\x00\x00\x01\x00\x00\x00k\x01\x00\x00\x00v", 14);
  for (size_t keep : {size_t(0), size_t(3), size_t(12)}) {
    ASSERT_EQ(WriteTestGamePack("packs/m.bfhp", {{"game.xml", "<game/>"}, {"env.42", whole.substr(0, keep)}}),
              nullptr);
    ASSERT_EQ(MountCurrentGame("packs/m"), nullptr);
    ForgetMissingFile();
    const char* err = LoadStartingEnvironment();
    EXPECT_EQ(err, ERR_READFAIL) << keep;
    EXPECT_EQ(GameCannotStartText(err), "the game cannot start: packs/m.BFHP: env.42 ends too early (READFAIL)")
        << keep;
    EXPECT_EQ(UnmountCurrentGame(), nullptr);
  }
  // A count of entries that the bytes left cannot hold.
  ASSERT_EQ(WriteTestGamePack("packs/m.bfhp", {{"env.42", std::string("\x05\x00\x00\x00", 4) + whole.substr(4)}}),
            nullptr);
  ASSERT_EQ(MountCurrentGame("packs/m"), nullptr);
  ForgetMissingFile();
  EXPECT_EQ(GameCannotStartText(LoadStartingEnvironment()),
            "the game cannot start: packs/m.BFHP: env.42 ends too early (INVALIDFORMAT)");
  EXPECT_EQ(UnmountCurrentGame(), nullptr);
  // The whole file loads and leaves nothing noted.
  ASSERT_EQ(WriteTestGamePack("packs/m.bfhp", {{"env.42", whole}}), nullptr);
  ASSERT_EQ(MountCurrentGame("packs/m"), nullptr);
  ForgetMissingFile();
  EXPECT_EQ(LoadStartingEnvironment(), nullptr);
  EXPECT_EQ(LastFileReadFailure(nullptr), "");
  FreeGameScripts();
  ForgetMissingFile();
}

}  // namespace
