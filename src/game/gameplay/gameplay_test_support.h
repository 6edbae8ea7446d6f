// Shared fixture of the gameplay tests: a started single-player game on a
// fake clock (no folder, no map), a console on the real-time manager, the
// script error report collected, and helpers that make scripted objects of
// test classes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/gameplay/notifications.h"
#include "game/gameplay/player.h"
#include "game/scriptapi/input_controls.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/cmd_registry.h"
#include "game/map/console_print.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "persist/object_handles.h"
#include "script/builtin_types.h"
#include "script/script_host.h"
#include "script/script_stack.h"

namespace gameplay_test {

inline uint32_t g_now = 0;
inline uint32_t FakeClock() { return g_now; }

inline void CollectError(const char* text, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(text);
}

class GameplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 0;
    SetRealTimeClock(FakeClock);
    ResetHandles();
    m_savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
    g_constIni->SetInt("GamePlay", "NormalSpeed", 1000);
    g_constIni->SetInt("GamePlay", "ConsoleScroll", 1);
    g_constIni->SetInt("GamePlay", "ConsoleScrollTime", 5000);
    g_constIni->SetInt("GamePlay", "ConsoleNoScrolledLines", 0);
    // No commands file here: the command classes are registered all the same.
    CreateCommandRegistry("data/commands.xml");
    ASSERT_NE(g_cmdRegistry, nullptr);
    m_game = new CZNGameSingle();
    g_shell.game = m_game;
    auto* s = new TZNGameSingleSettings();
    m_settings.reset(s);
    ASSERT_EQ(m_game->Start(s), nullptr);
    m_game->Resume(0);
    m_game->SetLocalPlayer(0);
    m_game->AdoptConsole(NewGameConsole(m_game->GetRealTimeThreadManager(), nullptr, 10, 20, 12));
    SetScriptErrorSink(CollectError, &errors);
    GetNotificationCounts() = NotificationCounts();
  }
  void TearDown() override {
    SetScriptErrorSink(nullptr, nullptr);
    UnloadNotifications();
    m_objects.clear();
    g_shell.game = nullptr;
    delete m_game;
    DestroyCommandRegistry();
    delete g_constIni;
    g_constIni = m_savedIni;
    SetRealTimeClock(nullptr);
  }

  CZNPlayer* P(int32_t n) { return m_game->GetPlayer(n); }
  // The game's console as the folders below the HUD reach it: printing
  // and its lines.
  struct ConsoleAccess {
    void Print(const char* text) { PrintOnGameConsole(text); }
    int32_t GetUsedLines() const { return GetGameConsoleLineCount(); }
  };
  ConsoleAccess* Console() { return &m_console; }
  std::string ConsoleLine(int32_t i) {
    const char* text = GetGameConsoleLine(i);
    return text ? text : "";
  }

  // A live scripted object of `cls` with the flags, owned by `player`.
  CZNScriptObj* Make(CZNScriptClass* cls, uint32_t flags, int32_t player) {
    auto o = std::make_unique<CZNScriptObj>(cls, nullptr);
    o->health = 10;
    o->AddFlags(flags);
    o->SetPlayer(player);
    m_objects.push_back(std::move(o));
    return m_objects.back().get();
  }
  // Registers a routine on a fresh host and calls the named native with the
  // 32-bit ints (and trailing bool) given; answers the pushed bool, if any.
  struct Call {
    ScriptHost host;
    uint8_t stack[256] = {};
  };
  int32_t CallNative(ScriptRegistration routine, const char* name, std::initializer_list<uint16_t> params,
                     std::initializer_list<int32_t> ints, int32_t boolArg = -1) {
    auto call = std::make_unique<Call>();
    EXPECT_EQ(RegisterBuiltins(&call->host), 0);
    EXPECT_EQ(routine(&call->host), 0);
    const int32_t id = call->host.FindFunction(name, params);
    EXPECT_GE(id, 0) << name;
    if (id < 0) return -1;
    ScriptStack st;
    st.base = st.sp = call->stack;
    st.end = call->stack + sizeof call->stack;
    for (int32_t v : ints) st.PushInt(v);
    if (boolArg >= 0) st.PushBool(boolArg != 0);
    call->host.Handler(static_cast<uint16_t>(id)).fn(&st, nullptr);
    return st.sp > st.base ? st.PopBool() : -1;
  }

  CHashIni* m_savedIni = nullptr;
  CZNGameSingle* m_game = nullptr;
  std::unique_ptr<TZNBasicGameSettings> m_settings;
  CZNScriptClass m_classes[4];  // outlive the objects
  std::vector<std::unique_ptr<CZNScriptObj>> m_objects;
  std::vector<std::string> errors;
  ConsoleAccess m_console;
};

}  // namespace gameplay_test
