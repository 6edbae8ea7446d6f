// Victory and defeat: what happens when a player is beaten or a team has
// won (CZNBasicGame::PlayerDefeated). Only the first eight player records
// take part. Statuses only move from 1 (playing) to 2 (lost) or 3 (won).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CZNMap;

// True when the players form one alliance: at most one player, or every
// one takes part in alliances ("allied") and none is the enemy of another
// (relation bit 0 missing either way; player 14 excepted).
bool IsTeamValid(const std::vector<int32_t>& players);
// Marks each listed player still playing (and below 8) as lost and stops
// its objects' orders; the list keeps only the players marked.
void MarkPlayersLost(std::vector<int32_t>* players);
// The player and its allies win (status 3); every other player still
// playing loses.
void DeclareWinners(int32_t player, std::vector<int32_t>* winners);
// Clears the queued and running orders of every object whose flag word
// meets `playerFlag` inside the area (clipped to the map): cells wholly
// inside the area are cleared whole, overlapped cells only where the
// object's position lies inside.
void AbortPlayerCommandsInArea(CZNMap* map, const TRect& area, uint32_t playerFlag);
