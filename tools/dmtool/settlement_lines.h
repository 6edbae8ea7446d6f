// The settlement and building lines of the tools' game summaries ("dmtool
// game run", and the map generator's and editor's summaries, which print
// the same lines):
//   settlement I "NAME" owner P central CLASS at X,Y pop N/MAX loyalty L
//     gold G food F loan N garrison N
// (owner -1 without one; central "-" at -1,-1 without a central building;
// loyalty 0..1000 as the settlement keeps it; loan with its interest; the
// garrison's unit count), and the map object line with a building's damage
// state after its health ("... health H damage S order METHOD").
#pragma once

#include <string>

class CZNMap;
class CZNSettlement;
class MapSlotObj;

std::string SettlementLine(const CZNSettlement* settlement);
// The lines of every settlement of the current map's table, in index order.
std::string SettlementLines();
// Each settlement's dump (CZNSettlement::Dump), in index order, after a line
// "settlement I".
std::string SettlementDumps();
// MapObjectLine, with " damage S" after the health of a building.
std::string SummaryObjectLine(const MapSlotObj* object);
