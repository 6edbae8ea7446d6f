// Shared set-up of the in-game window tests (chat, diplomacy, inn travel
// map): the bar fixture's game and desktop plus the windows' real layouts
// from the bundled game folder, the shared templates and box fonts.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/hud/bars_test_support.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_pump.h"
#include "foundation/resource_cache.h"
#include "text/font.h"
#include "ui/ui_test_support.h"

namespace hud_windows_test {

using uitest::ReadSource;

class WindowsTest : public bars_test::BarsTest {
 protected:
  void SetUp() override {
    bars_test::BarsTest::SetUp();
    for (const char* layout : {"menuini/IngameChat.ini", "menuini/Diplomacy.ini", "gameini/common/transportation.ini",
                               "menuini/std.ini"}) {
      const std::string text = ReadSource(std::string(DM_GAMEDATA "/folder/") + layout);
      ASSERT_FALSE(text.empty()) << layout;
      dir.Write(layout, text);
    }
    dir.Write("interface/keep", "");
    dir.Write("assets/interface/keep", "");
    WritePicture("interface/thumb.bmp", 48, 16);
    WritePicture("interface/stdframe.bmp", 48, 48);
    WritePicture("interface/checkbox.bmp", 48, 32);
    WritePicture("interface/stdbutton.bmp", 192, 40);
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans10.apf", "fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf",
                          "fonts/DejaVuSansBold16.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
  }

  void TearDown() override {
    bars_test::BarsTest::TearDown();
    DestroyResourceLocator();
  }

  // The commands of a class waiting in the local queues, in queue order.
  template <class T>
  std::vector<T*> Queued() {
    std::vector<T*> out;
    for (const auto& list : game->GetPump().GetLocalQueues().lists)
      for (CZNCmdBase* c : list)
        if (auto* t = KindOf<T>(c)) out.push_back(t);
    return out;
  }
  void DropQueued() { const_cast<NetTick&>(game->GetPump().GetLocalQueues()).DeleteCommands(); }
};

}  // namespace hud_windows_test
