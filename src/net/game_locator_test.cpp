/*
 * Drives CTCPGameLocator over real sockets by stepping the fixture's pump, then checks the logged
 * events, the state and the game list. The searches cover the time-outs, the early end at the
 * first game, broadcast and the rejection of malformed answers. Two tests call AddGame directly,
 * one to check the list's growth and limit, the other to have an entry to join without searching
 * first.
 */
#include "net/game_locator.h"

#include <gtest/gtest.h>

#include "net/session_test_support.h"

using namespace session_test;

namespace {

NSessionDesc Desc(uint32_t id, const char* name) {
  NSessionDesc d;
  SetShellName(d.name, name);
  // The join test relies on this: with 4 players FinishJoin accepts slots 1 to 3.
  d.maxPlayers = 4;
  d.joined = 1;
  d.id = id;
  d.extraSize = 24;
  return d;
}

}  // namespace

TEST_F(SessionTest, ASearchWithTimeOutZeroEndsAfterFiveSecondsWithNoGames) {
  CTCPGameLocator* loc = MakeLocator(2);
  ASSERT_EQ(loc->StartSearch("127.0.0.9", 0), nullptr);
  EXPECT_EQ(loc->GetState(), CNGameLocator::kSearching);
  EXPECT_EQ(loc->StartSearch("127.0.0.9", 0), NET_ERR_BADARGS);
  // Refused on two grounds: a search is running and the list is still empty.
  EXPECT_EQ(loc->Join(0, 0, nullptr), NET_ERR_BADARGS);
  // The default of 5000 ms must pass in exactly 500 steps: 499 raise nothing, and the single step
  // after them raises the event.
  Pump(499);
  EXPECT_EQ(CountOf(loc, kLocatorEvSearchEnded), 0);
  Step();
  ASSERT_EQ(Log()[loc].size(), 1u);
  EXPECT_EQ(Log()[loc][0], (Event{kLocatorEvSearchEnded, 0, 0, {}}));
  EXPECT_EQ(loc->GetState(), CNGameLocator::kIdle);
  // An address that cannot be parsed is refused before the timer is set, so the locator stays
  // idle.
  EXPECT_NE(loc->StartSearch("not an address", 0), nullptr);
  EXPECT_EQ(loc->GetState(), CNGameLocator::kIdle);
}

TEST_F(SessionTest, TheFirstGameEndsASearchWithANegativeTimeOut) {
  CNGameShell* host = MakeHost(4, nullptr);
  ASSERT_NE(host, nullptr);
  CTCPGameLocator* loc = MakeLocator(2);
  ASSERT_EQ(loc->StartSearch("127.0.0.1", -2000), nullptr);
  // The limit is shorter than the 2000 ms time-out, so it must be the game that ended the search,
  // not the timer.
  ASSERT_TRUE(PumpUntil([&] { return CountOf(loc, kLocatorEvSearchEnded) > 0; }, 150));
  EXPECT_EQ(Log()[loc][0], (Event{kLocatorEvSearchEnded, 0, 1, {}}));
  ASSERT_EQ(loc->GameCount(), 1);
  EXPECT_STREQ(loc->GetGame(0).desc.name, "Game of Ann");
  EXPECT_EQ(loc->GetGame(0).desc.id, 777u);
  auto* addr = KindOf<CTCPAddr>(loc->GetGame(0).address);
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(addr->GetHost(), Host(1));
  Pump(250);  // no second event when the time-out passes
  EXPECT_EQ(Log()[loc].size(), 1u);
}

TEST_F(SessionTest, AnUnboundHostIsFoundByBroadcast) {
  // Must come before MakeLocator, because the locator reads the bind address once, in its
  // constructor. Zero leaves its UDP gate unbound.
  SetNetBindAddress(0);
  const char* err = "unset";
  CNGameShell* host = CreateTCPGameShell(ShellEvents, 9, "Open game", "Ann", 24, 0, nullptr, &err, 4, nullptr);
  ASSERT_EQ(err, nullptr);
  Own(host);
  CTCPGameLocator* loc = MakeLocator(2);
  // A positive time-out runs to its end even after a game is found, so the event comes from the
  // timer.
  ASSERT_EQ(loc->StartSearch(nullptr, 1000), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return CountOf(loc, kLocatorEvSearchEnded) > 0; }, 150));
  ASSERT_EQ(loc->GameCount(), 1);
  EXPECT_STREQ(loc->GetGame(0).desc.name, "Open game");
}

TEST_F(SessionTest, OnlyWellFormedAnswersEnterTheList) {
  RawUdp fake(Host(7));
  // The fake host listens on the session UDP port.
  delete fake.socket;
  os::Socket::Open(1, &fake.socket);
  CTCPAddr at(Host(7), m_udp);
  ASSERT_EQ(fake.socket->Bind(at.Raw().bytes), 0);

  CTCPGameLocator* loc = MakeLocator(2);
  ASSERT_EQ(loc->StartSearch("127.0.0.7", 300), nullptr);
  std::vector<uint8_t> query;
  // Filled with the locator's own address when the query arrives; the answers below are sent back
  // to it.
  uint8_t from[16] = {};
  ASSERT_TRUE(PumpUntil([&] {
    query.resize(400);
    uint32_t got = 0;
    if (fake.socket->RecvFrom(query.data(), 400, &got, from)) return false;
    query.resize(got);
    return true;
  }));
  ASSERT_EQ(query.size(), 351u);
  EXPECT_EQ(query[0], 9);
  auto answer = [&](uint32_t type, uint32_t id, size_t size, uint8_t dataLength = 0) {
    NSessionDesc d = Desc(id, "G");
    d.data.assign(dataLength, 7);
    std::vector<uint8_t> body(d.Size());
    d.Write(body.data());
    std::vector<uint8_t> m = Message(type, 0, body);
    // Cuts the message or pads it with zeros to the exact size, so each call can break the length
    // or the type by itself.
    m.resize(size, 0);
    uint32_t sent = 0;
    fake.socket->SendTo(m.data(), static_cast<uint32_t>(m.size()), from, &sent);
  };
  // The first four answers must be dropped: 350 and 352 bytes miss the exact size of 351, type 7
  // is no session answer, and 8 bytes are far too short. The later ones must still be read, so a
  // bad datagram may not stop the loop.
  answer(8, 1, 350);
  answer(8, 2, 352);
  answer(7, 3, 351);
  answer(8, 4, 8);
  answer(8, 5, 351, 255);  // 74 + 255 bytes of description fit in the answer
  answer(8, 6, 351);
  answer(8, 6, 351);  // the same session again only refreshes it
  ASSERT_TRUE(PumpUntil([&] { return CountOf(loc, kLocatorEvSearchEnded) > 0; }));
  ASSERT_EQ(loc->GameCount(), 2);
  EXPECT_EQ(loc->GetGame(0).desc.id, 5u);
  EXPECT_EQ(loc->GetGame(0).desc.data.size(), 255u);
  EXPECT_EQ(loc->GetGame(1).desc.id, 6u);
}

TEST_F(SessionTest, TheListGrowsByEightAndKeepsSixtyFourGames) {
  CTCPGameLocator* loc = MakeLocator(2);
  EXPECT_EQ(loc->Capacity(), 32);
  // No search is running, so notify has no effect and no event is raised.
  for (uint32_t id = 1; id <= 32; ++id) EXPECT_EQ(loc->AddGame(Desc(id, "g"), new CTCPAddr(Host(1), 0), true), int32_t(id - 1));
  EXPECT_EQ(loc->Capacity(), 32);
  // The 33rd game gets index 32, which reaches the capacity and raises it to 40.
  EXPECT_EQ(loc->AddGame(Desc(33, "g"), new CTCPAddr(Host(1), 0), true), 32);
  EXPECT_EQ(loc->Capacity(), 40);
  // A known id refreshes its entry and keeps its address.
  EXPECT_EQ(loc->AddGame(Desc(5, "renamed"), new CTCPAddr(Host(9), 0), true), 4);
  EXPECT_STREQ(loc->GetGame(4).desc.name, "renamed");
  EXPECT_EQ(KindOf<CTCPAddr>(loc->GetGame(4).address)->GetHost(), Host(1));
  for (uint32_t id = 34; id <= 64; ++id) loc->AddGame(Desc(id, "g"), new CTCPAddr(Host(1), 0), true);
  EXPECT_EQ(loc->GameCount(), 64);
  EXPECT_EQ(loc->AddGame(Desc(65, "g"), new CTCPAddr(Host(1), 0), true), -1);
  EXPECT_EQ(loc->GameCount(), 64);
  // A full list refuses new ids only; a known one is still refreshed.
  EXPECT_EQ(loc->AddGame(Desc(64, "again"), new CTCPAddr(Host(1), 0), true), 63);
  loc->ClearGames();
  EXPECT_EQ(loc->GameCount(), 0);
}

TEST_F(SessionTest, AJoinToNoHostFailsAndTheLocatorCanJoinAgain) {
  CTCPGameLocator* loc = MakeLocator(2);
  // Port 0 is enough here, because Join sets the session TCP port on its own copy of the address.
  ASSERT_EQ(loc->AddGame(Desc(1, "nobody"), new CTCPAddr(Host(1), 0), false), 0);
  EXPECT_EQ(loc->Join(3, 0, nullptr), NET_ERR_BADARGS);
  // The connection attempt starts without error; the failure comes later, as an event.
  ASSERT_EQ(loc->Join(0, 0, "pw"), nullptr);
  EXPECT_EQ(loc->GetState(), CNGameLocator::kJoining);
  EXPECT_EQ(loc->JoiningIndex(), 0);
  EXPECT_EQ(loc->Join(0, 0, nullptr), NET_ERR_BADARGS);
  ASSERT_TRUE(PumpUntil([&] { return CountOf(loc, kLocatorEvJoinFailed) > 0; }));
  EXPECT_EQ(loc->GetState(), CNGameLocator::kIdle);
  EXPECT_EQ(loc->JoiningIndex(), 0xFFFF);
  // A host appears: the same entry joins.
  CNGameShell* host = MakeHost(4, nullptr);
  ASSERT_NE(host, nullptr);
  // Cleared so that the wait below can only be met by a shell from this join.
  LastJoined() = nullptr;
  ASSERT_EQ(loc->Join(0, 0, nullptr), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return LastJoined() != nullptr; }));
  Own(LastJoined());
  EXPECT_EQ(LastJoined()->OwnSlot(), 1);
  loc->CancelJoin();  // nothing to cancel
  EXPECT_EQ(loc->GetState(), CNGameLocator::kIdle);
}
