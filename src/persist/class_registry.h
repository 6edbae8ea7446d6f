// The class registry: connects the three identities of a persistent class,
// its 16-bit class id (what the binary streams write), its class-name
// pointer (its identity, compared by address) and the factory that makes an
// empty object of the class for loading.
//
// The table of ids 11 to 87 and their class names is fixed here, because
// saved games, replays and network commands depend on it. Each class
// registers its name pointer and factory when its subsystem starts up (the
// application shell calls each subsystem's registration right after
// RegisterPersistentClasses); until then its id is known but loading it fails
// with "INVALIDFORMAT" (the log names the id), and saving it fails with
// "BADPARAMS".
// Ids outside the table may be registered too (tests and tools).
//
// A factory allocates the object with its loading constructor: no handle, no
// thread records, default member values; its Persist fills the rest. It
// returns the object as its CZNPersistent view, or null.
#pragma once

#include <cstdint>
#include <map>

class CZNPersistent;
class CZNPersistStream;

typedef CZNPersistent* (*PersistentClassFactory)();

constexpr uint16_t kNoClassId = 0xFFFF;
constexpr uint16_t kFirstClassId = 11;
constexpr uint16_t kLastClassId = 87;

class CZNClassRegistry {
 public:
  // Holds the fixed table with no name pointers and no factories.
  CZNClassRegistry();
  virtual ~CZNClassRegistry();
  CZNClassRegistry(const CZNClassRegistry&) = delete;
  CZNClassRegistry& operator=(const CZNClassRegistry&) = delete;

  // Enters the class under the id, overwriting an earlier entry of the id or
  // the name pointer. For an id of the fixed table the name text must be the
  // table's; "BADPARAMS" otherwise (also for a null name, or the ids 0xFFFE
  // and 0xFFFF that the stream encoding takes), and nothing changes.
  const char* Register(uint16_t id, const char* className, PersistentClassFactory factory);
  // The id registered under the name pointer, or kNoClassId.
  uint16_t FindClassId(const char* className) const;
  // The factory's result, or null when the id has no factory.
  CZNPersistent* CreateObject(uint16_t id) const;

  // The class name text of an id (table or registered), or null.
  const char* GetClassNameText(uint16_t id) const;
  bool HasFactory(uint16_t id) const;
  int32_t GetRegistrationCount() const { return m_registrations; }
  // A hash of every id with its class name text, in id order. Saves record
  // it (PersistClassFingerprint) so that a save written with another class
  // table is refused.
  uint32_t GetFingerprint() const;

 private:
  struct Entry {
    const char* text;     // the class name text (the table's or registered)
    const char* pointer;  // the registered name pointer, or null
    PersistentClassFactory factory;
  };
  std::map<uint16_t, Entry> m_ids;
  std::map<const char*, uint16_t> m_names;  // keyed on the pointer value
  int32_t m_registrations = 0;
};

// The one registry; null before RegisterPersistentClasses and after
// DestroyClassRegistry.
extern CZNClassRegistry* g_classRegistry;

// Creates the registry (replacing an existing one) and registers the classes
// of this subsystem (CHandleObject, id 11).
void RegisterPersistentClasses();
// Destroys the registry; nothing when there is none.
void DestroyClassRegistry();

// Saving writes the registry's fingerprint as a dword "classtable"; loading
// reads it and throws CZNPersistException("INVALIDFORMAT") when it differs
// from this program's (or when there is no registry).
void PersistClassFingerprint(CZNPersistStream* stream);
