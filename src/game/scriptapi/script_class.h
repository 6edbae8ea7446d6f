// CZNScriptClass: the script class of map objects, one per ".sc.xml" file.
//
// The class is the XML reader's handler for its file: every element is
// handled at its start ("class", "method", "behavior", "value0".."value3",
// "properties", "nodefcmdinherit", "defaultcmd", "cmd", "comment",
// "sounds"; anything else is logged). Element and attribute names match
// without case; attribute values are backslash-unescaped; integers read as
// StrToLong does (32 bits, clamped).
//
// Unset markers: an integer property the file does not give holds
// kUnsetInt (-15000000), a text property kUnsetText ("**Invalid**").
// InheritProperties replaces them with the parent's values, then gives a
// class with a parent the defaults of the few properties that have one.
//
// Methods, verifiers and finish scripts are compiled script files entered
// under (method name, signature): the signature is the one the file's first
// line declares. Keys compare the name byte-wise, then the return type, the
// parameter count and the parameter types (OUT marks and names take no
// part). A file whose first line is no valid signature is never entered.
//
// Error names (texts with a double quote at both ends): kErrLoopInTree,
// kErrInvalidParent, kErrScript, kErrNoIdle, kErrNoVsFile, kErrNoSignature.
// Main thread only; the registry (sc_registry.h) owns every class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/xml_handler.h"
#include "game/map/class_props.h"
#include "script/script_host.h"

class CHandleObject;
class CZNEntity;
struct SharedBitmap;
struct ScriptPoint;

extern const char kErrLoopInTree[];
extern const char kErrInvalidParent[];
extern const char kErrScript[];
extern const char kErrNoIdle[];
extern const char kErrNoVsFile[];
extern const char kErrNoSignature[];

// A method key: the method name and its parsed signature.
struct MethodKey {
  std::string name;
  ScriptSignature signature;
};
struct MethodKeyLess {
  bool operator()(const MethodKey& a, const MethodKey& b) const;
};
// Method key -> registered name of the compiled script.
typedef std::map<MethodKey, std::string, MethodKeyLess> MethodTable;

// One of the four value displays of the in-game interface.
struct ClassValueDisplay {
  SharedBitmap* icon = nullptr;
  uint8_t* script = nullptr;  // "str OUT, Obj this"
  int32_t ownsScript = 1;
  uint32_t flags = 0x80000000u;
  int32_t defined = 0;  // 1 once an element or inheritance filled it
  std::string help;
};

class CZNScriptClass : public CXmlHandler {
 public:
  static constexpr int32_t kUnsetInt = kClassUnsetInt;
  static const char kUnsetText[];     // "**Invalid**"
  static const char kDontInherit[];   // "**DontInherit**" (an empty animation sound)
  static constexpr uint32_t kMaxBehaviors = 3;
  static constexpr uint32_t kAnimSounds = 28;
  static constexpr int32_t kDamageUnset = 4;

  CZNScriptClass();
  // Releases the icons and the value-display scripts the class owns.
  virtual ~CZNScriptClass();
  CZNScriptClass(const CZNScriptClass&) = delete;
  CZNScriptClass& operator=(const CZNScriptClass&) = delete;

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

  // Reads one ".sc.xml" file. The reader's error, or "INVALIDFORMAT" for a
  // file without "id" or "cpp_class" (logged).
  const char* Load(const char* path);
  // Compiles a script file under the signature of its first line and
  // registers it under its file name (recompiling); null with the parsed
  // signature, or kErrScript ("Compilation failed for script %s" logged).
  static const char* CompileMethod(const char* fileName, ScriptSignature* signatureOut);
  // Completes values (InheritProperties) and behaviour scripts and script
  // tables (InheritMethods) from the parent, which is resolved first.
  // InheritMethods fails with kErrNoIdle when ("idle", "void, Obj this") is
  // missing.
  const char* InheritProperties();
  const char* InheritMethods();
  void InheritCommandLists();
  void AddCommand(uint32_t command);
  void AddStickyCommand(uint32_t command);
  void AddExcludedCommand(uint32_t command);

  // The registered script name of a method, or null.
  const char* FindMethod(const char* name, const ScriptSignature& signature) const;
  bool GetBehaviorScript(uint32_t index, std::string* out) const;
  // The entity of the running game's season, else the default, else the
  // parent's (cached until ResetEntity).
  CZNEntity* GetEntity();
  bool HasEntity() const;
  // The entity name used in a season (0 none, 1 spring, 2 autumn, 3
  // winter): that season's name, or the default name when it is empty.
  const std::string& EntityNameFor(int32_t season) const;
  void ResetEntity();
  // Uses this entity (not owned) until ResetEntity: tests and tools give
  // classes entities built in memory.
  void SetEntity(CZNEntity* entity) {
    m_entity = entity;
    m_entityResolved = 1;
  }

  // Runs "ondie" ("void, Obj this") for the object to completion.
  void RunOnDie(CHandleObject* object) const;
  // Runs the finish script of a method ("void, Obj This, bool bCanceled").
  void RunOnFinish(const char* method, CHandleObject* object, bool canceled) const;
  // 0 allowed, 1 refused by the verifier, 2 no such method, 3 the verifier
  // cannot be run.
  int32_t Verify(const char* method, CHandleObject* object) const;
  int32_t VerifyAtPoint(const char* method, CHandleObject* object, const ScriptPoint& point) const;
  int32_t VerifyOnObject(const char* method, CHandleObject* object, CHandleObject* other) const;

  // Class tests: the parent chain, compared by pointer.
  bool IsBaseOf(const CZNScriptClass* other) const;
  bool DerivesFrom(const CZNScriptClass* other) const;
  const CZNScriptClass* CommonAncestor(const CZNScriptClass* other) const;

  const std::string& GetId() const { return m_id; }
  const std::string& GetAltId() const { return m_altId; }
  // True when the class is known by exactly this name: its id or its altid
  // (the registry finds it under both); parents do not count.
  bool HasName(const std::string& name) const { return m_id == name || (!m_altId.empty() && m_altId == name); }
  const std::string& GetParentName() const { return m_parentName; }
  const std::string& GetCppClass() const { return m_cppClass; }
  CZNScriptClass* GetParent() const { return m_parent; }
  void SetParent(CZNScriptClass* parent) { m_parent = parent; }
  int32_t GetDepth() const { return m_depth; }
  int32_t GetInt(ClassIntProp prop) const { return m_ints[prop]; }
  const std::string& GetText(ClassTextProp prop) const { return m_texts[prop]; }
  const std::string& GetAnimSound(uint32_t anim) const { return m_animSounds[anim % kAnimSounds]; }
  const std::string& GetSelectSound() const { return m_selectSound; }
  const std::string& GetCommandSound() const { return m_commandSound; }
  SharedBitmap* GetIcon() const { return m_icon; }
  const ClassValueDisplay& GetValueDisplay(uint32_t i) const { return m_values[i & 3]; }
  // Gives value display `slot` (0..3) a watch script ("str OUT, Obj this",
  // owned from then on, replacing the old one); a class without an
  // interface kind (0 or unset) gets kind 16, which shows the displays.
  void SetWatchScript(uint32_t slot, uint8_t* script);
  uint32_t GetBehaviorCount() const { return m_behaviorCount; }
  bool NoDefaultCommandInheritance() const { return m_noDefCmdInherit != 0; }
  const MethodTable& Methods() const { return m_methods; }
  const MethodTable& Verifiers() const { return m_verifiers; }
  const MethodTable& FinishScripts() const { return m_finish; }
  const std::vector<uint32_t>& Commands() const { return m_commands; }
  const std::vector<uint32_t>& StickyCommands() const { return m_sticky; }
  bool MethodsInherited() const { return m_methodsInherited != 0; }

 private:
  void ReadClass(XmlElement* element);
  void ReadMethod(XmlElement* element);
  void ReadBehavior(XmlElement* element);
  void ReadValue(uint32_t index, XmlElement* element);
  void ReadProperties(XmlElement* element);
  void ReadProperty(const char* key, const std::string& value);
  void ReadSounds(XmlElement* element);
  void ReadCommand(XmlElement* element);
  const char* EnterScript(const std::string& method, const std::string& file, MethodTable* table,
                          const char* failMessage);
  int32_t RunVerifier(const char* method, uint32_t signature, uint32_t fallback, CHandleObject* object,
                      const struct ScriptArg* extra) const;

  std::string m_id, m_altId, m_parentName, m_cppClass;
  std::string m_entityNames[4];
  CZNScriptClass* m_parent = nullptr;
  MethodTable m_methods, m_verifiers, m_finish;
  std::string m_behaviors[kMaxBehaviors];
  uint32_t m_behaviorCount = 0;
  int32_t m_depth = 0;
  std::vector<uint32_t> m_commands, m_sticky, m_excluded;
  uint8_t m_methodsInherited = 0;
  uint8_t m_commandListsInherited = 0;
  uint8_t m_propertiesInherited = 0;
  uint8_t m_noDefCmdInherit = 0;
  int32_t m_entityResolved = 0;
  CZNEntity* m_entity = nullptr;
  int32_t m_ints[kClassIntPropCount];
  std::string m_texts[kClassTextPropCount];
  std::string m_animSounds[kAnimSounds];
  SharedBitmap* m_icon = nullptr;
  ClassValueDisplay m_values[4];
  std::string m_selectSound, m_commandSound;
};
