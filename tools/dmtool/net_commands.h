// dmtool game peer and dmtool game net: network games headless over UDP.
#pragma once

#include <cstdint>

#include "commands.h"

class CZNGame;
class TZNBasicGameSettings;

// What a peer changes in a game run: the real clock, the network game class
// for multiplayer settings, the local player, and a check after each frame
// (false ends the run).
struct PeerRunHooks {
  bool active = false;
  uint32_t (*clock)() = nullptr;
  void (*adjust)(TZNBasicGameSettings* settings) = nullptr;
  bool (*afterFrame)(CZNGame* game) = nullptr;
  // Called as the transport starts tick T, before this machine's stream of
  // T is written: the run queues the commands planned for T here, so that
  // they travel in the stream of T whatever the frames did (a frame may
  // start two ticks when a late stream arrives).
  void (*tickStarting)(uint32_t tick) = nullptr;
};
PeerRunHooks& GetPeerRunHooks();

// "peer FOLDER --bind A.B.C.D --settings FILE [run options] [peer options]"
int RunGamePeer(const ToolArgs& args);
// "net FOLDER --settings FILE [--keep DIR] [--peer K OPTION...] [options]"
int RunGameNet(const ToolArgs& args);
// The network game a `game menu` run started (multiplayer settings, owned
// from here on): runs `ticks` ticks over UDP from `bindHost` as a peer does,
// printing the transport's lines.
int RunMenuNetworkGame(TZNBasicGameSettings* settings, uint32_t ticks, uint32_t bindHost);
