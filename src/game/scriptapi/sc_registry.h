// CZNSCRegistry: the one registry of script classes.
//
// LoadAll reads every ".sc.xml" file of a folder (listed through the file
// hooks, the suffix matched without case) into a CZNScriptClass each, enters
// each class under its "id" and its "altid", links every class to its
// parent and resolves inheritance, parents first. From then on it finds
// classes by name, answers class tests and creates the engine object of a
// class by its "cpp_class" through the factory registered for that name.
//
// LoadAll counts as loaded only once it succeeded; a later call after a
// failure starts again from an empty registry. Error names: the file
// search's or the class file's error, kErrInvalidParent, kErrLoopInTree,
// kErrNoIdle (script_class.h); CreateInstance "NOTFOUND" for an unknown
// class, "BADPARAMS" for a "cpp_class" without a registered factory.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "game/map/class_props.h"

class CZNScriptClass;
class CZNScriptable;

// The engine classes a "cpp_class" may name, in the order they are
// compared (exactly, letter case included).
#define DM_NATIVE_CLASSES(X)                                                                     \
  X(CZNScriptObj) X(CZNUnit) X(CZNBuilding) X(CZNBarrack) X(CZNTownHall) X(CZNHero) X(CZNDruid) \
  X(CZNGhost) X(CZNWagon) X(CZNCatapult) X(CZNItemHolder) X(CZNArea) X(CZNAdvArea)               \
  X(CZNSacrifice) X(CZNDecor) X(CZNFeedback) X(CZNMapObj) X(CZNGate) X(CZNTavern) X(CZNTeleport) \
  X(CZNOutpost) X(CZNShip) X(CZNFlyingUnit)

// Creates the engine object of a class for a new map object (constructed
// with the class and the most-derived flag, then Init), or null when memory
// is exhausted. Each object subsystem registers its own at start-up.
typedef CZNScriptable* (*NativeClassFactory)(CZNScriptClass* scriptClass);
// Null, or "BADPARAMS" for a name that is not in the list above.
const char* RegisterNativeClassFactory(const char* cppClass, NativeClassFactory factory);
void ClearNativeClassFactories();

class CZNSCRegistry {
 public:
  CZNSCRegistry() = default;
  // Deletes each class once (entries under a second name are skipped).
  ~CZNSCRegistry();
  CZNSCRegistry(const CZNSCRegistry&) = delete;
  CZNSCRegistry& operator=(const CZNSCRegistry&) = delete;

  const char* LoadAll(const char* folder);
  const char* Load(const char* folder);
  const char* AddClass(const char* path);
  const char* LinkParents();
  CZNScriptClass* FindClass(const char* name) const;
  CZNScriptClass* FindClass(std::string_view name) const;
  // Sets *out to none, then the created object or an error name.
  const char* CreateInstance(const char* className, CZNScriptable** out) const;
  void ResetEntities();
  // Deletes every class; the registry is no longer loaded.
  void Clear();

  bool IsLoaded() const { return m_loaded != 0; }
  // Grows whenever any registry's names change (a class added or replaced,
  // the classes cleared, which a registry's destruction does too): an answer
  // of FindClass holds while it stays the same.
  static uint32_t NameChanges() { return s_nameChanges; }
  const std::map<std::string, CZNScriptClass*, std::less<>>& Classes() const { return m_classes; }

 private:
  std::map<std::string, CZNScriptClass*, std::less<>> m_classes;  // found by any text without a copy
  // The same entries hashed by name (views of the map's own keys, which
  // stay put while their entries live): FindClass runs in play for every
  // class test by name, where the ordered map's walk compared ten names.
  std::unordered_map<std::string_view, CZNScriptClass*> m_byName;
  int32_t m_loaded = 0;
  static uint32_t s_nameChanges;
};

// The program's registry (created at start-up, deleted at shutdown), or null.
extern CZNSCRegistry* g_scRegistry;

// g_scRegistry's FindClass (null without a registry), answered from the
// last few names asked for while no registry's names have changed and the
// same registry is current: the scripts and the unit code ask for a handful
// of names over and over.
CZNScriptClass* FindCurrentClass(std::string_view name);

// The engine object the class's "cpp_class" names; *out unchanged on error.
const char* CreateNativeObject(CZNScriptClass* scriptClass, CZNScriptable** out);
