// The AI's script interface, registered from one table (see
// ai_script_table.h). Each row gives the name and either the signature text
// or the typed form "result (param, param*, ...)" whose "*" marks a
// parameter passed by reference; the host numbers the rows in this order.
#include "ai/ai_script_table.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_constants.h"
#include "ai/ai_lifecycle.h"
#include "ai/ai_utility_natives.h"
#include "ai/debug_natives.h"
#include "ai/defence_natives.h"
#include "ai/economy_natives.h"
#include "ai/force_functions.h"
#include "ai/movement_natives.h"
#include "ai/nearest_place_natives.h"
#include "ai/order_natives.h"
#include "ai/squad_list.h"
#include "ai/squad_natives.h"
#include "ai/squadlist_natives.h"
#include "ai/train_natives.h"
#include "ai/unit_type_natives.h"
#include "ai/settlement_ai_natives.h"
#include "ai/zone_natives.h"
#include "foundation/log.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/query.h"
#include "script/script_stack.h"

namespace {

// GetGAIKA of an int and GAIKA::ID: the argument stays as the result.
int32_t DoNothing(ScriptStack*, const uint8_t*) { return 0; }

using Row = AIScriptRow;

// Position in this table is part of the contract: RegisterRow takes the host's next id for each
// row in turn, so inserting, removing or moving a row shifts the id of the rows behind it, the
// debug rows included. Overloads are separate rows with the same name and different text, such as
// the three Settlement::CanAfford rows. The text is also a lookup key for SetAIScriptHandler and
// GetAIScriptRowId, which compare it exactly, so even the runs of spaces in "bool,       Building
// b" belong to the key.
const AIScriptRow kFunctionRows[] = {
    // squads
    {Row::kTyped, "NumSquads", "int (int)", AINumSquads},
    {Row::kTyped, "GetSquad", "Squad (int, int)", AIGetSquad},
    {Row::kTyped, "Unit::GetSquad", "Squad (Unit)", AIUnitGetSquad},
    {Row::kTyped, "Squad::Player", "int (Squad)", AISquadPlayer},
    {Row::kTyped, "Squad::No", "int (Squad)", AISquadNo},
    {Row::kTyped, "Squad::Eval", "int (Squad)", AISquadEval},
    {Row::kTyped, "Squad::State", "int (Squad)", AISquadState},
    {Row::kTyped, "Squad::SetState", "void (Squad, int)", AISquadSetState},
    {Row::kTyped, "Squad::Size", "int (Squad)", AISquadSize},
    {Row::kTyped, "Squad::SrcGAIKA", "GAIKA (Squad)", AISquadSrcGAIKA},
    {Row::kTyped, "Squad::DestGAIKA", "GAIKA (Squad)", AISquadDestGAIKA},
    {Row::kTyped, "Squad::GAIKAIn", "GAIKA (Squad)", AISquadGAIKAIn},
    {Row::kTyped, "Squad::Leader", "Unit (Squad)", AISquadLeader},
    {Row::kTyped, "Squad::Units", "ObjList (Squad)", AISquadUnits},
    {Row::kSignature, "Squad::SetState", "void, Squad sq, int nState, int nSetFlags, int nClrFlags", AISquadSetStateFlags},
    {Row::kSignature, "Squad::ClrCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags", AISquadClrCmd},
    {Row::kSignature, "Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd", AISquadSetCmd},
    {Row::kSignature, "Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, point pt", AISquadSetCmdPoint},
    {Row::kSignature, "Squad::SetCmd", "void, Squad sq, int nState, int nSetFlags, int nClrFlags, str cmd, Obj obj", AISquadSetCmdObj},
    {Row::kSignature, "Squad::Siege", "void, Squad sq, Obj target, int max_cats, int nSiegeState, int nAttackState", AISquadSiege},
    {Row::kSignature, "ObjList::Siege", "void, ObjList ol, Obj target, int max_cats, int nSiegeState", AIObjListSiege},
    {Row::kTyped, "Squad::SendTo", "void (Squad, GAIKA, int)", AISquadSendTo},
    {Row::kTyped, "Squad::AIDest", "GAIKA (Squad)", AISquadAIDest},
    {Row::kTyped, "Squad::OrderDest", "GAIKA (Squad)", AISquadOrderDest},
    {Row::kTyped, "Squad::DelOrder", "void (Squad)", AISquadDelOrder},
    {Row::kTyped, "Squad::GetFlags", "int (Squad)", AISquadGetFlags},
    {Row::kTyped, "Squad::TestFlags", "bool (Squad, int)", AISquadTestFlags},
    {Row::kTyped, "Squad::SetFlags", "void (Squad, int, int)", AISquadSetFlags},
    {Row::kTyped, "Squad::Lock", "void (Squad)", AISquadLock},
    {Row::kTyped, "Squad::Unlock", "void (Squad)", AISquadUnlock},
    {Row::kTyped, "Squad::LastFightTime", "int (Squad)", AISquadLastFightTime},
    {Row::kTyped, "Squad::InHolder", "bool (Squad)", AISquadInHolder},
    {Row::kTyped, "Squad::pos", "point (Squad)", AISquadPos},
    {Row::kTyped, "Squad::health", "int (Squad)", AISquadHealth},
    {Row::kTyped, "Squad::maxhealth", "int (Squad)", AISquadMaxHealth},
    {Row::kTyped, "Squad::food", "int (Squad)", AISquadFood},
    {Row::kTyped, "Squad::FoodComing", "int (Squad)", AISquadFoodComing},
    {Row::kTyped, "Squad::SendFoodWagon", "bool (Squad, int, int)", AISquadSendFoodWagon},
    {Row::kTyped, "Squad::EvalAttach", "int (Squad, Unit, int)", AISquadEvalAttach},
    {Row::kTyped, "Squad::Count", "int (Squad, str)", AISquadCount},
    {Row::kTyped, "Squad::HasFreedom", "bool (Squad)", AISquadHasFreedom},
    // GAIKA zones
    {Row::kTyped, "GAIKACount", "int ()", AIGAIKACount},
    {Row::kTyped, "GetGAIKA", "GAIKA (int)", DoNothing},
    {Row::kTyped, "GetGAIKA", "GAIKA (Obj)", AIGetGAIKAObj},
    {Row::kTyped, "GetGAIKA", "GAIKA (point)", AIGetGAIKAPoint},
    {Row::kTyped, "GetGAIKA", "GAIKA (int, int)", AIGetGAIKAXY},
    {Row::kTyped, "LAIKA", "GAIKA (int, int)", AILAIKA},
    {Row::kTyped, "GAIKA::ID", "int (GAIKA)", DoNothing},
    {Row::kTyped, "GAIKA::Empty", "bool (GAIKA)", AIZoneEmpty},
    {Row::kTyped, "GAIKA::Type", "int (GAIKA)", AIZoneType},
    {Row::kTyped, "GAIKA::Center", "point (GAIKA)", AIZoneCenter},
    {Row::kTyped, "GAIKA::GetDestPoint", "point (GAIKA, Unit)", AIZoneGetDestPoint},
    {Row::kTyped, "GAIKA::settlement", "Settlement (GAIKA)", AIZoneSettlement},
    {Row::kTyped, "GAIKA::GetSquads", "void (GAIKA, SquadList*)", AIZoneGetSquadsAll},
    {Row::kTyped, "GAIKA::GetSquads", "void (GAIKA, SquadList*, int)", AIZoneGetSquadsPresence},
    {Row::kTyped, "GAIKA::GetSquads", "void (GAIKA, SquadList*, int, int)", AIZoneGetSquadsOwn},
    {Row::kTyped, "GAIKA::GetSquads", "void (GAIKA, SquadList*, int, int, int)", AIZoneGetSquadsRelation},
    {Row::kTyped, "GAIKA::Eval", "int (GAIKA, int)", AIZoneEvalAll},
    {Row::kTyped, "GAIKA::Eval", "int (GAIKA, int, int)", AIZoneEvalOwn},
    {Row::kTyped, "GAIKA::Eval", "int (GAIKA, int, int, int)", AIZoneEvalRelation},
    {Row::kTyped, "GAIKA::Eval", "void (GAIKA, int, int, int*, int*, int*)", AIZoneEvalClasses},
    {Row::kTyped, "GAIKA::EvalNeighbors", "void (GAIKA, int, int, int*, int*, int*, bool)", AIZoneEvalNeighbors},
    {Row::kTyped, "GAIKA::Count", "void (GAIKA, int, int, int*, int*, int*)", AIZoneCountClasses},
    {Row::kTyped, "GAIKA::GetPriority", "int (GAIKA, int)", AIZoneGetPriority},
    {Row::kTyped, "GAIKA::GetLAIKA", "int (GAIKA, int)", AIZoneGetLAIKA},
    {Row::kTyped, "GAIKA::CalcPriority", "int (GAIKA, int)", AIZoneCalcPriority},
    {Row::kTyped, "GAIKA::SetPriority", "void (GAIKA, int, int)", AIZoneSetPriority},
    {Row::kTyped, "GAIKA::Prioritized", "bool (GAIKA, int)", AIZonePrioritized},
    {Row::kTyped, "GAIKA::Explored", "bool (GAIKA, int)", AIZoneExplored},
    {Row::kTyped, "GAIKA::Explore", "void (GAIKA, int, bool)", AIZoneExplore},
    {Row::kTyped, "GAIKA::CanExplore", "bool (GAIKA, int)", AIZoneCanExplore},
    {Row::kTyped, "GAIKA::Revealed", "bool (GAIKA, int)", AIZoneRevealed},
    {Row::kTyped, "GAIKA::LastSeen", "int (GAIKA, int)", AIZoneLastSeen},
    {Row::kTyped, "GAIKA::NoAttack", "bool (GAIKA, int)", AIZoneNoAttack},
    {Row::kTyped, "GAIKA::SetNoAttack", "void (GAIKA, int, bool)", AIZoneSetNoAttack},
    {Row::kTyped, "GAIKA::NoRecruit", "bool (GAIKA, int)", AIZoneNoRecruit},
    {Row::kTyped, "GAIKA::SetNoRecruit", "void (GAIKA, int, bool)", AIZoneSetNoRecruit},
    {Row::kTyped, "SetNoAttack", "void (str, int, bool)", AISetNoAttackByName},
    {Row::kTyped, "SetNoRecruit", "void (str, int, bool)", AISetNoRecruitByName},
    {Row::kTyped, "GAIKA::GetDistToPlayers", "void (GAIKA, int, int*, int*, int*)", AIZoneGetDistToPlayers},
    {Row::kTyped, "GAIKA::GetDistToArmies", "int (GAIKA, int)", AIZoneGetDistToArmies},
    {Row::kSignature, "GAIKA::MinNeed", "int, GAIKA g, int idPlayer, int own, int ally, int enemy", AIZoneMinNeed},
    {Row::kSignature, "GAIKA::MaxNeed", "int, GAIKA g, int idPlayer, int own, int ally, int enemy", AIZoneMaxNeed},
    {Row::kSignature, "GAIKA::Recruit", "int, GAIKA g, int idPlayer, int nMin, int nMax, int *nAvail", AIZoneRecruit},
    {Row::kSignature, "GAIKA::GetStrat", "int, GAIKA g, int idPlayer", AIZoneGetStrat},
    {Row::kSignature, "GAIKA::StratRunning", "int,  GAIKA g, int idPlayer", AIZoneStratRunning},
    {Row::kSignature, "GAIKA::RunStrat", "void, GAIKA g, int idPlayer, int Strat", AIZoneRunStrat},
    {Row::kSignature, "Settlement::UnitsInHolderEval", "int, Settlement s", AISettlementUnitsInHolderEval},
    {Row::kSignature, "GAIKA::AllEnemiesInHolder", "bool, GAIKA g, int idPlayer", AIZoneAllEnemiesInHolder},
    {Row::kSignature, "SetMAIKA", "void, GAIKA gSrc, GAIKA gDst, GAIKA gMAIKA", AISetMAIKA},
    {Row::kSignature, "DumpMAIKA", "void, int Src, int gDst, int gMAIKA", AIDumpMAIKA},
    {Row::kTyped, "GAIKA::Count", "int (GAIKA, int, int, str)", AIZoneCountOfClass},
    // squad lists
    {Row::kTyped, "SquadList::IsValid", "bool (SquadList)", AISquadListIsValid},
    {Row::kTyped, "SquadList::EOL", "bool (SquadList)", AISquadListEOL},
    {Row::kTyped, "SquadList::Rewind", "bool (SquadList)", AISquadListRewind},
    {Row::kTyped, "SquadList::Next", "bool (SquadList)", AISquadListNext},
    {Row::kTyped, "SquadList::Cur", "Squad (SquadList)", AISquadListCur},
    {Row::kTyped, "SquadList::Size", "int (SquadList)", AISquadListSize},
    {Row::kTyped, "SquadList::Eval", "int (SquadList)", AISquadListEval},
    {Row::kTyped, "SquadList::Lock", "void (SquadList)", AISquadListLock},
    {Row::kTyped, "SquadList::Unlock", "void (SquadList)", AISquadListUnlock},
    {Row::kTyped, "SquadList::Add", "void (SquadList*, Squad)", AISquadListAdd},
    {Row::kTyped, "SquadList::Select", "void (SquadList, int)", AISquadListSelect},
    // settlement defences, kinds and relations
    {Row::kTyped, "Settlement::NumTowers", "int (Settlement)", AISettlementNumTowers},
    {Row::kTyped, "Settlement::NumTowersBroken", "int (Settlement)", AISettlementNumTowersBroken},
    {Row::kTyped, "Settlement::NumGates", "int (Settlement)", AISettlementNumGates},
    {Row::kTyped, "Settlement::NumGatesBroken", "int (Settlement)", AISettlementNumGatesBroken},
    {Row::kTyped, "Settlement::EvalDefences", "int (Settlement)", AISettlementEvalDefences},
    {Row::kTyped, "Settlement::FindCatapultSpot", "point (Settlement, point)", AISettlementFindCatapultSpot},
    {Row::kTyped, "Settlement::BestGate", "Gate (Settlement, point)", AISettlementBestGate},
    {Row::kTyped, "Settlement::OpenAllGates", "void (Settlement)", AISettlementOpenAllGates},
    {Row::kTyped, "Settlement::IdleAllGates", "void (Settlement)", AISettlementIdleAllGates},
    {Row::kTyped, "Building::IsVeryBroken", "bool (Building)", AIBuildingIsVeryBroken},
    {Row::kTyped, "Settlement::CanBeCaptured", "bool (Settlement)", AISettlementCanBeCaptured},
    {Row::kSignature, "GAIKA::MilitaryPresence", "bool, GAIKA g, int idPlayer", AIZoneMilitaryPresence},
    {Row::kSignature, "Settlement::IsStronghold", "bool, Settlement s", AISettlementIsStronghold},
    {Row::kSignature, "Settlement::IsGaulStronghold", "bool, Settlement s", AISettlementIsGaulStronghold},
    {Row::kSignature, "Settlement::IsRomeStronghold", "bool, Settlement s", AISettlementIsRomeStronghold},
    {Row::kSignature, "Settlement::IsVillage", "bool, Settlement s", AISettlementIsVillage},
    {Row::kSignature, "Settlement::IsGaulVillage", "bool, Settlement s", AISettlementIsGaulVillage},
    {Row::kSignature, "Settlement::IsRomeVillage", "bool, Settlement s", AISettlementIsRomeVillage},
    {Row::kSignature, "Settlement::IsOutpost", "bool, Settlement s", AISettlementIsOutpost},
    {Row::kSignature, "Settlement::IsGaulOutpost", "bool, Settlement s", AISettlementIsGaulOutpost},
    {Row::kSignature, "Settlement::IsRomeOutpost", "bool, Settlement s", AISettlementIsRomeOutpost},
    {Row::kSignature, "Settlement::IsShipyard", "bool, Settlement s", AISettlementIsShipyard},
    {Row::kSignature, "Settlement::IsAlly", "bool, Settlement s, int idPlayer", AISettlementIsAlly},
    {Row::kSignature, "Settlement::IsEnemy", "bool, Settlement s, int idPlayer", AISettlementIsEnemy},
    {Row::kSignature, "Settlement::IsOwn", "bool, Settlement s, int idPlayer", AISettlementIsOwn},
    {Row::kSignature, "Settlement::IsIndependent", "bool, Settlement s", AISettlementIsIndependent},
    {Row::kSignature, "Settlement::GetRel", "int, Settlement s, int idPlayer", AISettlementGetRel},
    {Row::kSignature, "Settlement::MaxPopulation", "int, Settlement s", AISettlementMaxPopulation},
    {Row::kSignature, "Settlement::BestToSupply", "Settlement, Settlement s", AISettlementBestToSupply},
    {Row::kSignature, "SettlementCount", "int, point around, int dist, str class", AISettlementCount},
    {Row::kSignature, "FindRuins", "Obj, point around, int dist, int level", AIFindRuins},
    {Row::kSignature, "Unit::BestTargetInGAIKA", "Obj, Unit u", AIUnitBestTargetInGAIKANative},
    {Row::kSignature, "Unit::AI", "bool, Unit u", AIUnitAINative},
    // AI control, orders and settlement index conversions
    {Row::kSignature, "AIRun", "int, str script", AIRunScriptNative},
    {Row::kSignature, "AIExecCmd", "void, Obj obj, str signature", AIExecCmdNative},
    {Row::kTyped, "IsAIShow", "bool ()", AIIsAIShowNative},
    {Row::kLatent, "ScrollTo", "void (point, int)", AIScrollToNative},
    {Row::kSignature, "Settlement::BestBarrack", "Barrack, Settlement s, int nMinQueue", AISettlementBestBarrack},
    {Row::kSignature, "GetGaikaCenter", "point,      int nGaika", AIGetGaikaCenter},
    {Row::kSignature, "GetSquadCenter", "point,      int nPlayerID, int nSquad", AIGetSquadCenterNative},
    // The settlement is the function's subject: registered with it, the row
    // keeps its place and id.
    {Row::kSignature, "Settlement::FindBuilding", "Building, Settlement s, str base_class", AISettlementFindBuilding},
    {Row::kSignature, "Building::IsBarrack", "bool,       Building b", AIBuildingIsBarrack},
    {Row::kSignature, "Building::IsGaulBarrack", "bool,       Building b", AIBuildingIsGaulBarrack},
    {Row::kSignature, "Building::IsRomeBarrack", "bool,       Building b", AIBuildingIsRomeBarrack},
    {Row::kSignature, "SetToIdx", "int,        Settlement pSet", AISetToIdx},
    {Row::kSignature, "IdxToSet", "Settlement, int nSetIdx", AIIdxToSet},
    {Row::kSignature, "MaxSetIdx", "int", AIMaxSetIdx},
    {Row::kSignature, "AIH_UnitBuilt", "void,       Unit unit", AIHUnitBuiltNative},
    {Row::kSignature, "AIGetPlayer", "int", AIGetPlayerScript},
    {Row::kSignature, "AIO_SendSquad", "void, int nSquad, int nGAIKA, int nWeight", AIOSendSquadScript},
    {Row::kSignature, "AIO_Train", "void, int nSetIdx, str UnitType, int nCount, int nWeight", AIOTrainScript},
    {Row::kTyped, "ViewSlot", "point ()", AIViewSlotNative},
    {Row::kSignature, "Squadize", "void, ObjList ol, SquadList *sl, int nState", AISquadize},
    // research, costs and budgets
    {Row::kSignature, "IsResearched", "bool, Settlement set, str research", AIIsResearchedSet},
    {Row::kSignature, "IsResearched", "bool, int idPlayer, str research", AIIsResearchedPlayer},
    {Row::kSignature, "IsResearching", "bool, Settlement set, str research", AIIsResearchingSet},
    {Row::kSignature, "IsResearching", "bool, int idPlayer, str research", AIIsResearchingPlayer},
    {Row::kSignature, "GetCmdCost", "bool, str cmd, int *gold, int *food", AIGetCmdCost},
    {Row::kSignature, "Settlement::CanAfford", "bool, Settlement set, int gold, int food", AISettlementCanAffordAmounts},
    {Row::kSignature, "Settlement::CanAfford", "bool, Settlement set, str cmd", AISettlementCanAffordCmd},
    {Row::kSignature, "Settlement::CanAfford", "bool, Settlement set, str cmd, int nCount", AISettlementCanAffordCmdCount},
    {Row::kSignature, "Settlement::CanResearch", "bool, Settlement set, str research", AISettlementCanResearch},
    {Row::kSignature, "Settlement::Research", "void, Settlement set, str research", AISettlementResearch},
    {Row::kSignature, "Settlement::Reserve", "int, Settlement set", AISettlementReserve},
    {Row::kSignature, "Settlement::StopReserving", "void, Settlement set", AISettlementStopReserving},
    {Row::kSignature, "Settlement::ReserveFor", "bool, Settlement set, str tech, int percent", AISettlementReserveFor},
    {Row::kSignature, "Settlement::GoldSpentOnArmy", "int, Settlement set", AISettlementGoldSpentOnArmy},
    {Row::kSignature, "Settlement::SpentGoldOnArmy", "void, Settlement set, int amount", AISettlementSpentGoldOnArmy},
    {Row::kSignature, "Settlement::GoldSpentOnTech", "int, Settlement set", AISettlementGoldSpentOnTech},
    {Row::kSignature, "Settlement::SpentGoldOnTech", "void, Settlement set, int amount", AISettlementSpentGoldOnTech},
    {Row::kSignature, "Settlement::CheckTechBudget", "bool, Settlement set, str tech, int budget", AISettlementCheckTechBudget},
    {Row::kSignature, "Settlement::WaterLsa", "int, Settlement set", AISettlementWaterLsa},
    {Row::kSignature, "Settlement::LandLsa", "int, Settlement set", AISettlementLandLsa},
    {Row::kSignature, "SquadList::Train", "int, SquadList SL, int nTrainState, int nEnterState, int nStopOn, int nStartOn, Obj objEnter", AISquadListTrain},
    // military, settlement and ship counts, land and sea areas
    {Row::kSignature, "MilUnits", "int, int idPlayer", AIMilUnits},
    {Row::kSignature, "MilEval", "int, int idPlayer", AIMilEval},
    {Row::kSignature, "AllyMilUnits", "int, int idPlayer", AIAllyMilUnits},
    {Row::kSignature, "AllyMilEval", "int, int idPlayer", AIAllyMilEval},
    {Row::kSignature, "EnemyMilUnits", "int, int idPlayer", AIEnemyMilUnits},
    {Row::kSignature, "EnemyMilEval", "int, int idPlayer", AIEnemyMilEval},
    {Row::kSignature, "Strongholds", "int, int idPlayer", AIStrongholds},
    {Row::kSignature, "AllyStrongholds", "int, int idPlayer", AIAllyStrongholds},
    {Row::kSignature, "EnemyStrongholds", "int, int idPlayer", AIEnemyStrongholds},
    {Row::kSignature, "Villages", "int, int idPlayer", AIVillages},
    {Row::kSignature, "AllyVillages", "int, int idPlayer", AIAllyVillages},
    {Row::kSignature, "EnemyVillages", "int, int idPlayer", AIEnemyVillages},
    {Row::kSignature, "Outposts", "int, int idPlayer", AIOutposts},
    {Row::kSignature, "AllyOutposts", "int, int idPlayer", AIAllyOutposts},
    {Row::kSignature, "EnemyOutposts", "int, int idPlayer", AIEnemyOutposts},
    {Row::kSignature, "Count", "int, int idPlayer, str class", AICount},
    {Row::kSignature, "AllyCount", "int, int idPlayer, str class", AIAllyCount},
    {Row::kSignature, "EnemyCount", "int, int idPlayer, str class", AIEnemyCount},
    {Row::kSignature, "GAIKA::LSA", "int, GAIKA gaika", AIZoneLSA},
    {Row::kSignature, "LSA", "int, int x, int y", AILSAAtXY},
    {Row::kSignature, "LSA", "int, point pt", AILSAAtPoint},
    {Row::kSignature, "Obj::LSA", "int, Obj obj", AIObjLSA},
    {Row::kSignature, "CheckLsaPath", "int, int lsaSrc, int lsaDst, int playerId", AICheckLsaPath},
    {Row::kSignature, "Ships", "int, int idPlayer, int lsa", AIShips},
    {Row::kSignature, "EnemyShips", "int, int idPlayer, int lsa", AIEnemyShips},
    {Row::kSignature, "AllyShips", "int, int idPlayer, int lsa", AIAllyShips},
    {Row::kSignature, "ShipNeeds", "int, int idPlayer, int lsa", AIShipNeeds},
    {Row::kSignature, "ClrShipNeeds", "void, int idPlayer, int lsa", AIClrShipNeeds},
    {Row::kSignature, "IncShipNeeds", "void, int idPlayer, int lsa", AIIncShipNeeds},
    {Row::kSignature, "IsWaterLsa", "bool, int lsa", AIIsWaterLsa},
    // AI start and stop
    {Row::kSignature, "AIAssist", "void", AIAssistScript},
    {Row::kSignature, "AIStart", "void, int player", AIStartPlayer},
    {Row::kSignature, "AIStart", "void, int player, str profile", AIStartProfile},
    {Row::kSignature, "AIStart", "void, int player, str profile, int difficulty", AIStartDifficulty},
    {Row::kSignature, "AIStop", "void, int player", AIStopScript},
    // nearest places and settlement orders
    {Row::kSignature, "NearestHospital", "GAIKA, Squad sq", AINearestHospital},
    {Row::kSignature, "NearestStronghold", "Settlement, point pt, int idPlayer, int fltPlayer", AINearestStrongholdFiltered},
    {Row::kSignature, "NearestStronghold", "Settlement, point pt, int idPlayer", AINearestStrongholdOwn},
    {Row::kSignature, "NearestStronghold", "Settlement, point pt", AINearestStrongholdAny},
    {Row::kSignature, "NearestSet", "Settlement, point pt, str type, int idPlayer, int fltPlayer", AINearestSetFiltered},
    {Row::kSignature, "NearestSet", "Settlement, point pt, str type, int idPlayer", AINearestSetOwn},
    {Row::kSignature, "NearestSet", "Settlement, point pt", AINearestSetAny},
    {Row::kTyped, "Settlement::GetEconomyScript", "int (Settlement, int)", AISettlementGetEconomyScript},
    {Row::kTyped, "Settlement::RunEconomyScript", "void (Settlement, int)", AISettlementRunEconomyScript},
    {Row::kTyped, "Settlement::EconomyScript", "int (Settlement)", AISettlementEconomyScript},
    {Row::kTyped, "Settlement::GetGaika", "GAIKA (Settlement)", AISettlementGetGaika},
    {Row::kTyped, "Settlement::CancelSupply", "void (Settlement)", AISettlementCancelSupply},
    {Row::kTyped, "Gate::Inside", "bool (Gate, Squad)", AIGateInside},
    {Row::kTyped, "Gate::Outside", "bool (Gate, Squad)", AIGateOutside},
    {Row::kTyped, "Settlement::UpgradeBestBarrack", "bool (Settlement, int)", AISettlementUpgradeBestBarrack},
    {Row::kTyped, "Settlement::RepairAll", "void (Settlement)", AISettlementRepairAll},
    // transport, unit types, movement and evaluation
    {Row::kTyped, "PrepareAiTransportShip", "Ship (int, int, int, str, point)", AIPrepareAiTransportShip},
    {Row::kTyped, "CheckLP", "void ()", AICheckLPNative},
    {Row::kTyped, "SendSquadToLsaX", "void ()", AISendSquadToLsaXNative},
    {Row::kTyped, "GetMouseXY", "void ()", AIGetMouseXYNative},
    {Row::kSignature, "UType", "str, int nType, bool bRome", AIUType},
    {Row::kSignature, "UTech", "str, int nType, bool bRome", AIUTech},
    {Row::kSignature, "UTrainCmd", "str, int nType, bool bRome", AIUTrainCmd},
    {Row::kSignature, "UEnabled", "bool, int mask, int bit", AIUEnabled},
    {Row::kSignature, "CheckUEnabled", "bool, int *mask, int idPlayer, int max, int nType, bool bRome", AICheckUEnabled},
    {Row::kSignature, "GAIKA::Neighbors", "int, GAIKA g", AIZoneNeighbors},
    {Row::kSignature, "GAIKA::Neighbor", "GAIKA, GAIKA g, int idx", AIZoneNeighbor},
    {Row::kSignature, "Squad::CalcGoAround", "bool, Squad sq", AISquadCalcGoAround},
    {Row::kSignature, "Squad::TakeNearbyItems", "bool, Squad sq, int range", AISquadTakeNearbyItems},
    {Row::kSignature, "Obj::HasItem", "bool, Obj obj, str name", AIObjHasItem},
    {Row::kSignature, "Obj::UseItem", "bool, Obj obj, str name", AIObjUseItem},
    {Row::kSignature, "FindTeleport", "Obj, int player, point ptSrc, point ptDst", AIFindTeleport},
    {Row::kSignature, "Squad::UseTeleport", "bool, Squad sq, Obj tel, int state, str cmd, point pt", AISquadUseTeleport},
    {Row::kSignature, "Squad::InvadeThroughGate", "void, Squad sq, Obj gate, int state", AISquadInvadeThroughGate},
    {Row::kSignature, "Eval", "void, int idPlayer, point pt, int range, int *own, int *ally, int *enemy", AIEval},
    {Row::kSignature, "EvalGroup", "int, str group", AIEvalGroup},
    {Row::kSignature, "Unit::BestMDPos", "point, Unit this, int MDRange, int MinRange, int MaxRange, int MinEval, bool bProtectFriendly", AIUnitBestMDPos},
    {Row::kTyped, "NeedTraining", "bool (int)", AINeedTraining},
};

// These rows are registered in the same pass, straight after kFunctionRows. A row added at the end
// here leaves the ids of the function rows alone, while a row added to kFunctionRows moves the ids
// of all of these.
const AIScriptRow kDebugRows[] = {
    {Row::kSignature, "SelSquad", "void", AISelSquadNative},
    {Row::kSignature, "SelSquad", "void, int nPlayerID, int nSquad", AISelSquadOfNative},
    {Row::kSignature, "SelSquadLeader", "void", AISelSquadLeaderNative},
    {Row::kTyped, "GAIKA::Dump", "void (GAIKA)", AIZoneDumpNative},
    {Row::kTyped, "Squad::Dump", "void (Squad)", AISquadDumpNative},
    {Row::kTyped, "SquadList::Dump", "void (SquadList)", AISquadListDumpNative},
    {Row::kTyped, "Breakpoint", "void ()", AIBreakpointNative},
    {Row::kTyped, "PrGAIKAStrat", "void (GAIKA, int)", AIPrGAIKAStratNative},
    {Row::kTyped, "ViewGAIKA", "GAIKA ()", AIViewGAIKANative},
    {Row::kSignature, "vg", "void, int gaika", AIvgNative},
    {Row::kSignature, "SS_STR", "str, int state", AISSStrNative},
    {Row::kSignature, "GS_STR", "str, int strat", AIGSStrNative},
    {Row::kTyped, "Settlement::IsTeutonTent", "bool (Settlement)", AISettlementIsTeutonTentNative},
    {Row::kTyped, "AIV", "void (int)", AIVNative},
    {Row::kTyped, "AIV", "void (int, str)", AIVPrefixNative},
    {Row::kSignature, "DbgAI", "void, int idPlayer", AIDbgAINative},
    {Row::kSignature, "DbgArmy", "void, int idPlayer", AIDbgArmyNative},
    {Row::kSignature, "dp", "void, int n", AIdpNative},
    {Row::kSignature, "LsaStr", "str, int lsa", AILsaStrNative},
};

// The counts come from the arrays themselves, so adding a row to either table resizes the state
// array and the registration loop with it, with no number to keep in step.
constexpr size_t kFunctionCount = std::size(kFunctionRows);
constexpr size_t kDebugCount = std::size(kDebugRows);
// One index space covers both tables: 0 up to kFunctionCount - 1 are the function rows,
// kFunctionCount up to kRowCount - 1 the debug rows. RowAt and States() use the same index for the
// same row.
constexpr size_t kRowCount = kFunctionCount + kDebugCount;

// Maps the combined index to its table; index kFunctionCount, for instance, gives kDebugRows[0].
// The caller keeps i below kRowCount, as the loops in this file do, because the index is not
// checked here.
const AIScriptRow& RowAt(size_t i) { return i < kFunctionCount ? kFunctionRows[i] : kDebugRows[i - kFunctionCount]; }

// A row's types as registered.
struct ParsedRow {
  // Stays false until the whole text has been understood. A parse that stops half way can leave a
  // result and some parameters behind, so the other two fields count only when this is true.
  bool ok = false;
  // The host's type id of the result, or kScriptVoid for a function that returns nothing.
  uint16_t result = 0;
  // Type ids in call order. A parameter passed by reference carries kScriptRefFlag on top of its
  // type id, so "int*" and "int" give different values.
  std::vector<uint16_t> params;
};

// Per row: the handler a builder gave it, the parsed types and the id the
// host gave it (0 before registration or when refused).
struct RowState {
  // Null means that the row's own handler from the table applies. The value is kept apart from the
  // constant table and is not reset by registration, so a handler set before the host registers
  // its functions is picked up then and remains for later registrations.
  ScriptHandler handler = nullptr;
  // Rewritten by each RegisterRow, since the type ids in it come from the host being registered
  // into.
  ParsedRow parsed;
  // A non-zero id tells SetAIScriptHandler that there is a registered function whose handler it
  // can replace at once.
  uint16_t id = 0;
};
// The array is built on the first call, so a builder can set a handler at any time, even before
// registration. There is one set of states for the program: registering into another host
// overwrites the ids and parsed types with those of that host, while the handlers carry over.
std::array<RowState, kRowCount>& States() {
  static std::array<RowState, kRowCount> states;
  return states;
}

// Strips spaces at both ends and leaves tabs and inner spaces alone. A text made of nothing but
// spaces gives an empty string: a runs up to b, and the second loop then stops at once because b >
// a no longer holds.
std::string Trim(const std::string& t) {
  size_t a = 0, b = t.size();
  while (a < b && t[a] == ' ') ++a;
  while (b > a && t[b - 1] == ' ') --b;
  // a is the first kept character and b the one after the last. For " int " they end at 1 and 4,
  // so three characters from position 1 are returned.
  return t.substr(a, b - a);
}

// Turns one type name of a typed row into the id the host expects, with the reference flag when
// the name ends in "*". The name is taken by value because it is cut down on the way. The answer
// false means the row cannot be registered, and *out is then not to be used.
bool TypeId(const ScriptHost& host, std::string name, uint16_t* out) {
  uint16_t flags = 0;
  // Trimming comes before the test of the last character, otherwise a space after the "*" would
  // hide it and the star would stay part of the name.
  name = Trim(name);
  if (!name.empty() && name.back() == '*') {
    flags = kScriptRefFlag;
    // The second trim is for a star written apart from its type: "int *" loses the star, leaves
    // "int " and has to become "int" for the lookup to match.
    name = Trim(name.substr(0, name.size() - 1));
  }
  // void is answered here without asking the host for a type of that name.
  if (name == "void") {
    *out = kScriptVoid;
    // A plain "void" succeeds and "void*" fails, as there is no value to pass by reference.
    return flags == 0;
  }
  // The lookup sees just the types registered so far, which is why RegisterAIScriptFunctions
  // registers Squad, GAIKA and SquadList before it goes through the rows.
  const ScriptTypeRecord* type = host.FindType(name.c_str());
  // An unknown name is an ordinary outcome, not a fatal one: it makes the parse fail, and
  // RegisterRow then logs the row and goes on to the next.
  if (!type) return false;
  *out = static_cast<uint16_t>(type->id | flags);
  return true;
}

// "result (a, b*, c)"
ParsedRow ParseTyped(const ScriptHost& host, const char* text) {
  // Starts with ok false, so each early return below reports failure without setting anything.
  ParsedRow row;
  const std::string t = text;
  // The first "(" and the last ")" bound the parameter list; what stands before the first is the
  // result type. Both must be present and in this order, or the text is refused.
  const size_t open = t.find('('), close = t.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return row;
  // For "GAIKA (int, int)" the piece passed on is "GAIKA " with its space, which TypeId trims.
  if (!TypeId(host, t.substr(0, open), &row.result)) return row;
  const std::string inner = Trim(t.substr(open + 1, close - open - 1));
  size_t at = 0;
  // An empty list, as in "int ()", skips the loop and leaves no parameters, which is valid. The
  // comparison is <= so that a comma at the very end still yields one more, empty piece for TypeId
  // to judge instead of being dropped silently; taking a substring at exactly size() is allowed.
  while (!inner.empty() && at <= inner.size()) {
    const size_t comma = inner.find(',', at);
    // With "GAIKA, SquadList*, int" the first comma is at 5 and gives "GAIKA"; the search goes on
    // from 6, finds the comma at 17 and gives " SquadList*"; from 18 no comma is left, so the
    // rest, " int", is the last piece. TypeId removes the leading spaces.
    const std::string part = inner.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    uint16_t id = 0;
    // One bad parameter fails the whole row. The parameters collected before it stay in the
    // vector, with ok still false.
    if (!TypeId(host, part, &id)) return row;
    row.params.push_back(id);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // The limit is checked once at the end, after the whole list has been read. A list that is too
  // long therefore fails as a row and is not cut short.
  row.ok = row.params.size() <= kScriptMaxParams;
  return row;
}

// Brings both text forms to the same ParsedRow. Anything that is not kSignature, the latent row
// included, is read in the typed form, so a latent row must be written as "void (point, int)" and
// not as "void, point pt, int n".
ParsedRow ParseRow(const ScriptHost& host, const AIScriptRow& r) {
  if (r.kind != AIScriptRow::kSignature) return ParseTyped(host, r.text);
  ParsedRow row;
  ScriptSignature sig;
  // ParseSignature needs the host to resolve the type names, so it too depends on the AI types
  // being registered first. On failure the row goes back with ok false.
  if (!ParseSignature(host, &sig, r.text)) return row;
  row.result = sig.returnType;
  // Just the types are kept; the parameter names in a signature play no part in the parsed row.
  for (uint32_t i = 0; i < sig.paramCount; ++i) row.params.push_back(sig.params[i].type);
  row.ok = true;
  return row;
}

// The latent row's state size.
constexpr uint16_t kScrollToStateSize = 12;

// Bridges a list whose length is known at run time to the registration calls, which take a
// std::initializer_list, whose length must be written out in the source. The switch picks the
// braces of the right length and hands them to reg. Such a list lives only until the call returns,
// so reg must use it at once and not keep it.
template <class F>
const char* WithParams(const std::vector<uint16_t>& p, F reg) {
  // The longest typed row in the tables, GAIKA::EvalNeighbors, has seven parameters and uses the
  // last case. Rows in the signature form do not come through here.
  switch (p.size()) {
    case 0: return reg({});
    case 1: return reg({p[0]});
    case 2: return reg({p[0], p[1]});
    case 3: return reg({p[0], p[1], p[2]});
    case 4: return reg({p[0], p[1], p[2], p[3]});
    case 5: return reg({p[0], p[1], p[2], p[3], p[4]});
    case 6: return reg({p[0], p[1], p[2], p[3], p[4], p[5]});
    case 7: return reg({p[0], p[1], p[2], p[3], p[4], p[5], p[6]});
    // Eight or more parameters are refused, even if ParseTyped accepted them. A longer typed or
    // latent row needs its own case above, or has to be written in the signature form.
    default: return ERR_BADPARAMS;
  }
}

// Registers one row and records the outcome in its RowState. The order matters: the types are
// parsed first, the id is read before the host is asked to register, and the id is stored after
// the result is known. Rows must be passed in ascending index, since the host hands out ids in the
// order of the calls.
void RegisterRow(ScriptHost* h, size_t index) {
  const AIScriptRow& r = RowAt(index);
  RowState& state = States()[index];
  state.parsed = ParseRow(*h, r);
  // A handler given through SetAIScriptHandler wins over the one in the table.
  ScriptHandler handler = state.handler ? state.handler : r.handler;
  // Read ahead of the call because the register functions return an error text and not the id;
  // when the call succeeds, this is the id the row received.
  const uint16_t id = h->NextId();
  // Preset for a row whose text could not be parsed: the switch is skipped and the row takes the
  // same path as one refused by the host. A null err means success.
  const char* err = ERR_BADPARAMS;
  if (state.parsed.ok) {
    switch (r.kind) {
      case AIScriptRow::kSignature:
        // The host receives the original text and reads it itself, names included. For this kind
        // the parse above serves as a check that the text is valid, and its types stay in the
        // row's state.
        err = h->RegisterFunctionBySignature(handler, r.name, r.text);
        break;
      case AIScriptRow::kTyped:
        // The lambda holds references to locals of this function, which is fine because WithParams
        // calls it before returning and does not store it.
        err = WithParams(state.parsed.params, [&](std::initializer_list<uint16_t> p) {
          return h->RegisterFunction(handler, r.name, state.parsed.result, p);
        });
        break;
      case AIScriptRow::kLatent:
        // Differs from the typed case in the state size that goes with a latent function. ScrollTo
        // is the one latent row in the tables; another one would get the same size here, so it
        // would need a size of its own if its state differs.
        err = WithParams(state.parsed.params, [&](std::initializer_list<uint16_t> p) {
          return h->RegisterLatentFunction(handler, r.name, kScrollToStateSize, state.parsed.result, p);
        });
        break;
    }
  }
  // A row the host refuses (a type that does not exist yet) keeps its id
  // unused, so the rows after it keep theirs whichever types exist.
  state.id = err ? 0 : id;
  // A refused row is logged and registration carries on, so one missing type costs just the
  // functions that mention it.
  if (err) GetLog()->Write("AI script function %s (%s) not registered: %s", r.name, r.text, err);
  // The id is reserved only if the refused call left the counter where it was. If a row is refused
  // at id 40 and NextId is still 40, ids below 41 are set aside and the next row gets 41; if the
  // host had already moved on, reserving again is not needed.
  if (err && h->NextId() == id) h->ReserveFunctionIds(static_cast<uint16_t>(id + 1));
}

// The int type's callbacks, which Squad and GAIKA share.
ScriptHandler IntCallback(const ScriptHost& h, uint16_t handlerId) {
  // Handler id 0 stands for a callback the type does not have, and it is passed on as a null
  // function instead of being looked up.
  return handlerId ? h.Handler(handlerId).fn : nullptr;
}

}  // namespace

// A new list variable starts as -1, so its cell has a defined value before a function such as
// GAIKA::GetSquads fills it. A variable that was given no list hands this -1 to FreeSquadList when
// it is destroyed.
int32_t SquadListDefault(ScriptStack* s, const uint8_t*) {
  s->PushInt(-1);
  return 0;
}

// Copies the 32-bit handle and not the squads behind it: the new cell holds the same number as the
// source, so both refer to the same list. The bytes are read as little-endian, and the cast keeps
// -1 intact, as four bytes of FF come out as -1 again.
int32_t SquadListCopy(ScriptStack* s, const uint8_t* source) {
  s->PushInt(static_cast<int32_t>(GetLE32(source)));
  return 0;
}

// Popping takes the list's cell off the stack and yields the handle in one step, so the stack is
// balanced when the callback returns and the handle goes straight to FreeSquadList.
int32_t SquadListDestroy(ScriptStack* s, const uint8_t*) {
  FreeSquadList(s->PopInt());
  return 0;
}

// Sets up the AI part of a host in a fixed order: the three types, then the rows that name them,
// then the constants. The int type should already exist in the host, since Squad and GAIKA borrow
// its callbacks. The answer is 0 even when rows were refused; those show up in the log and as id 0
// from GetAIScriptRowId.
int32_t RegisterAIScriptFunctions(ScriptHost* h) {
  // If the host has no int type, the four callbacks below become null instead of being read
  // through a null record.
  const ScriptTypeRecord* intType = h->Type(kScriptInt);
  ScriptHandler intDefault = intType ? IntCallback(*h, intType->defaultConstruct) : nullptr;
  ScriptHandler intCopy = intType ? IntCallback(*h, intType->copyConstruct) : nullptr;
  ScriptHandler intDestroy = intType ? IntCallback(*h, intType->destroy) : nullptr;
  ScriptHandler intTest = intType ? IntCallback(*h, intType->popTest) : nullptr;
  // A Squad is a 4-byte cell that is constructed, copied, destroyed and tested exactly like an
  // int.
  h->RegisterType("Squad", kScriptTypeSquad, 4, intDefault, intCopy, intDestroy, intTest, nullptr);
  h->SetTypeBase(kScriptTypeSquad, kScriptInt);
  // GAIKA shares the int's size and callbacks, which is what lets DoNothing serve for both
  // GetGAIKA of an int and GAIKA::ID: the cell already on the stack is valid as either type, and
  // changing the representation here would break those two rows.
  h->RegisterType("GAIKA", kScriptTypeGAIKA, 4, intDefault, intCopy, intDestroy, intTest, nullptr);
  h->SetTypeBase(kScriptTypeGAIKA, kScriptInt);
  // SquadList is also a 4-byte cell but has callbacks of its own, because destroying one has to
  // release the list behind the handle. It gets no int base and no test callback, so scripts ask
  // SquadList::IsValid instead.
  h->RegisterType("SquadList", kScriptTypeSquadList, 4, SquadListDefault, SquadListCopy, SquadListDestroy, nullptr,
                  nullptr);
  // The single pass in ascending index is what ties the ids to the order of the tables. It must
  // come after the type registrations above, or the rows naming Squad, GAIKA or SquadList would be
  // refused.
  for (size_t i = 0; i < kRowCount; ++i) RegisterRow(h, i);
  RegisterAIScriptConstants(h);
  return 0;
}

// Hands out the constant table itself, which lives as long as the program; the caller must not
// free it and must pass a valid count pointer. The handlers in it are the defaults, so a
// replacement made by SetAIScriptHandler does not show here.
const AIScriptRow* GetAIFunctionRows(size_t* count) {
  *count = kFunctionCount;
  return kFunctionRows;
}

// Works like GetAIFunctionRows for the second table. Row 0 of this array is row kFunctionCount in
// the combined index that registration uses.
const AIScriptRow* GetAIDebugRows(size_t* count) {
  *count = kDebugCount;
  return kDebugRows;
}

// Replaces a row's handler, both for the next registration and, when the row is already
// registered, in the running host. A null handler goes back to the one in the table: after
// SetAIScriptHandler("AIGetPlayer", "int", nullptr) the row runs AIGetPlayerScript again. Returns
// false, with nothing changed, when no row matches.
bool SetAIScriptHandler(const char* name, const char* text, ScriptHandler handler) {
  for (size_t i = 0; i < kRowCount; ++i) {
    const AIScriptRow& r = RowAt(i);
    // A null text matches on the name alone and so picks the first overload: "NearestStronghold"
    // without a text means the row with fltPlayer. To reach another overload, pass its text
    // exactly as it stands in the table, spaces included.
    if (std::strcmp(r.name, name) != 0 || (text && std::strcmp(r.text, text) != 0)) continue;
    RowState& state = States()[i];
    // Stored first and whatever the host's state, so a call made before registration is not lost
    // and a later registration does not bring back the old handler.
    state.handler = handler;
    // An id of 0 means the row is not registered or was refused, so there is no function to change
    // and storing the handler is enough. The same holds while there is no script host. The null
    // handler is resolved to the table's own here, so the host is given a real function.
    if (state.id && GetScriptHost())
      GetScriptHost()->ReplaceHandlerFunction(state.id, handler ? handler : r.handler);
    // Stops at the first match, so one call changes one row and the other overloads keep their
    // handlers.
    return true;
  }
  return false;
}

// Finds a row by the same matching rules as SetAIScriptHandler. The answer 0 covers three cases
// that the caller cannot tell apart: no such row, not registered yet, and refused by the host.
uint16_t GetAIScriptRowId(const char* name, const char* text) {
  for (size_t i = 0; i < kRowCount; ++i) {
    const AIScriptRow& r = RowAt(i);
    // The first match decides, even if its id is 0. "GAIKA::Count" without a text gives the row
    // with the three int* outputs; the overload that counts one class needs "int (GAIKA, int, int,
    // str)".
    if (std::strcmp(r.name, name) == 0 && (!text || std::strcmp(r.text, text) == 0)) return States()[i].id;
  }
  return 0;
}
