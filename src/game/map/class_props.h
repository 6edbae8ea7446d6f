// The script classes as the folders below the script API read them: the
// tables of class properties, the unset marker, and the lookups by name.
// The map, the view and the path search include only this header; the
// script API (scriptapi/script_class.h, scriptapi/sc_registry.h) holds the
// classes and defines the functions. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class CZNScriptClass;

// Integer properties: key, id. Read by the engine classes with GetInt.
#define DM_CLASS_INT_PROPS(X)                                                                      \
  X("maxhealth", MaxHealth) X("inventory_size", InventorySize) X("minattack", MinAttack)           \
  X("maxattack", MaxAttack) X("damage_type", DamageType) X("attack_delay", AttackDelay)            \
  X("defense_slash", DefenseSlash) X("defense_pierce", DefensePierce) X("max_food", MaxFood)       \
  X("speciality", Speciality) X("speed", Speed) X("speed_modify", SpeedModify) X("sight", Sight)   \
  X("range", Range) X("min_range", MinRange) X("radius", Radius)                                   \
  X("selection_radius", SelectionRadius) X("formation_radius", FormationRadius)                    \
  X("repair_rate", RepairRate) X("auto_repair", AutoRepair) X("exit_interval", ExitInterval)       \
  X("snapdistance", SnapDistance) X("always_visible_on_minimap", AlwaysVisibleOnMinimap)           \
  X("desync_hash", DesyncHash) X("max_army", MaxArmy) X("heroarmyexpgain", HeroArmyExpGain)        \
  X("splash_radius", SplashRadius) X("target_priority", TargetPriority)                            \
  X("damaged_by_ghost", DamagedByGhost) X("feeds", Feeds) X("can_be_invisible", CanBeInvisible)    \
  X("respawn_time", RespawnTime) X("itemmanage", ItemManage) X("minlevel", MinLevel)               \
  X("levelperitem", LevelPerItem) X("healthbaroffset", HealthBarOffset) X("interface", Interface)  \
  X("max_load", MaxLoad) X("delete_empty", DeleteEmpty) X("formation_priority", FormationPriority) \
  X("is_central_building", IsCentralBuilding) X("can_be_captured", CanBeCaptured)                  \
  X("can_be_attacked", CanBeAttacked) X("produces_gold", ProducesGold)                             \
  X("produces_food", ProducesFood) X("is_single_building", IsSingleBuilding)                       \
  X("settlement_food", SettlementFood) X("settlement_gold", SettlementGold)                        \
  X("settlement_maxfood", SettlementMaxFood) X("settlement_maxgold", SettlementMaxGold)            \
  X("population", Population) X("max_population", MaxPopulation) X("max_units", MaxUnits)         \
  X("capture_health_percent", CaptureHealthPercent) X("can_be_cloned", CanBeCloned)                \
  X("exit_vector_x", ExitVectorX) X("exit_vector_y", ExitVectorY)                                  \
  X("house_pop_bonus", HousePopBonus) X("target_factor", TargetFactor) X("water_unit", WaterUnit)  \
  X("build_ship_variation", BuildShipVariation) X("max_units_to_board", MaxUnitsToBoard)           \
  X("hides_units", HidesUnits) X("no_transparent_draw", NoTransparentDraw) X("initial_z", InitialZ)

// Text properties: key, id.
#define DM_CLASS_TEXT_PROPS(X)                                                                   \
  X("importsettlement", ImportSettlement) X("respawn_item", RespawnItem) X("itemtypes", ItemTypes) \
  X("select_class", SelectClass) X("help", Help) X("display_name", DisplayName)                  \
  X("display_name_plural", DisplayNamePlural) X("edittree_pos", EditTreePos)                     \
  X("wall_set", WallSet) X("projectile_class", ProjectileClass)                                  \
  X("ambient_sound1", AmbientSound1) X("ambient_sound2", AmbientSound2)                          \
  X("settlement_icon_name", SettlementIconName)                                                  \
  X("building_projectile_class", BuildingProjectileClass) X("minimap_icon_type", MinimapIconType)

#define DM_CLASS_PROP_ID(key, id) kClassProp##id,
enum ClassIntProp : uint32_t { DM_CLASS_INT_PROPS(DM_CLASS_PROP_ID) kClassIntPropCount };
enum ClassTextProp : uint32_t { DM_CLASS_TEXT_PROPS(DM_CLASS_PROP_ID) kClassTextPropCount };
#undef DM_CLASS_PROP_ID

// An integer property the class file does not give (CZNScriptClass::kUnsetInt).
constexpr int32_t kClassUnsetInt = -15000000;

// The script class of a name in the program's registry, or null (no
// registry, or no such class).
CZNScriptClass* FindScriptClass(const std::string& name);
// True when the class is, or derives from, the class entered under the name.
bool IsOfClass(const CZNScriptClass* scriptClass, const char* name);
// The class's name (its id in the registry).
const std::string& ScriptClassId(const CZNScriptClass* scriptClass);
// A property of the class (kClassUnsetInt, or the class's unset text, where
// neither the file nor a parent gave it).
int32_t ScriptClassInt(const CZNScriptClass* scriptClass, ClassIntProp prop);
const std::string& ScriptClassText(const CZNScriptClass* scriptClass, ClassTextProp prop);
// True when the class derives from the other (directly or through parents).
bool ScriptClassDerivesFrom(const CZNScriptClass* scriptClass, const CZNScriptClass* other);
