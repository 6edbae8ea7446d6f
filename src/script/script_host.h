// The script host: the one table through which native code and scripts meet.
//
// Every subsystem describes its script types, conversions, operators, named
// integer constants and native functions to the host once at start-up
// (InitScriptHost runs RegisterBuiltins, then each registration routine in
// order). Natives are reached by a 16-bit id into the handler table:
//   0 .. 319     five slots per type id: default-construct, copy-construct,
//                destroy, pop-and-test, persist (5 * id + 0 .. 4);
//   320 .. 4095  functions, latent functions, conversions, the constant
//                constructors int(), float(), str(), bool() and the reference
//                functions ptr(), ~ptr(), in registration order.
// Saved bytecode names natives by these ids, so registration order is part
// of the save format: Fingerprint() hashes every id with its readable name,
// and a save made under another table is refused.
//
// Each handler entry also records how many stack bytes its native pops and
// pushes (from its registered types), which the interpreter checks before the
// call, so no native can be driven outside its stack by bytecode.
//
// Registration returns null or an error name: "BADPARAMS" (bad id, name,
// count, unknown type, bad signature), the generic unknown-error name (ids,
// operators or a type's conversion list exhausted), "ALLOCFAIL". A failed
// registration changes nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/object.h"

class CFile;
class CZNPersistStream;
struct ScriptStack;
struct ScriptArg;

// The script group's error names.
#define DM_SCRIPT_ERRORS(X)                                                                     \
  X(NOINIT) X(NOSECTION) X(NOKEY) X(BADKEYVAL) X(SYNTAX) X(BAD_PARAM_STRING) X(CODE_LIMITS) \
  X(STACK_LIMITS) X(INSTR_LIMITS) X(INVALID_COP) X(INVALID_INDEX) X(INVALID_STOFF)
#define DM_DECLARE_SCRIPT_ERROR(name) extern const char ERR_##name[];
DM_SCRIPT_ERRORS(DM_DECLARE_SCRIPT_ERROR)
#undef DM_DECLARE_SCRIPT_ERROR

// Type ids of the built-in types and the flags a type id may carry.
enum : uint16_t {
  kScriptVoid = 0,
  kScriptInt = 1,
  kScriptFloat = 3,
  kScriptPoint = 6,
  kScriptBool = 7,
  kScriptRect = 8,
  kScriptPstr = 10,
  kScriptStr = 11,
  kScriptRefFlag = 0x100,  // a 6-byte reference to a value of the type
  kScriptOutFlag = 0x200,  // an OUT parameter or return
  kScriptTypeMask = 0xFF,
};
constexpr uint32_t kScriptHandlerCount = 4096;
constexpr uint16_t kScriptFirstFunctionId = 320;
constexpr uint16_t kScriptMaxTypeId = 63;
constexpr uint32_t kScriptMaxParams = 16;
constexpr uint32_t kScriptMaxOperators = 40;
constexpr uint32_t kScriptNameSize = 32;  // names hold at most 31 characters

// A native handler. `arg` is the address of the operand a handler needs: the
// source value of a copy-construct, the constant of a constant constructor
// (int() 4 bytes, float() 8, bool() 1, str() a NUL-terminated text); null
// otherwise. Result: 0 continue; 1 the instruction pointer is not advanced
// (a latent native: not done); 2 stop the script; 3 (latent only) done, park.
typedef int32_t (*ScriptHandler)(ScriptStack* stack, const uint8_t* arg);
// Persists what the value ending just before `valueEnd` (its link) owns.
// Returns null or an error name; the stream throws its own failures.
typedef const char* (*ScriptPersistHandler)(uint8_t* valueEnd, CZNPersistStream* stream);
// Native access of a type: to-stack pushes the value built from a native
// argument (false: the argument does not fit the type); from-stack writes the
// native form of the value at the address (false: failure).
typedef bool (*ScriptToStack)(ScriptStack* stack, const ScriptArg& arg);
typedef bool (*ScriptFromStack)(const uint8_t* value, std::string* out);

enum class ScriptHandlerKind : uint8_t {
  kNone,
  kDefault,  // type slots
  kCopy,
  kDestroy,
  kTest,
  kPersist,
  kFunction,
  kLatent,
  kConversion,
  kConsInt,  // constant constructors and reference functions
  kConsFloat,
  kConsStr,
  kConsBool,
  kPtr,
  kUnptr,
};

struct ScriptHandlerEntry {
  ScriptHandler fn = nullptr;
  uint32_t pop = 0;      // bytes popped (a latent native: arguments and its block)
  uint32_t push = 0;     // bytes pushed
  uint32_t operand = 0;  // bytes a copy-construct reads at its source address
  ScriptHandlerKind kind = ScriptHandlerKind::kNone;
  uint16_t type = 0;  // type slots: the type id; latent natives: the block size
};

struct ScriptConversion {
  uint16_t to = 0;
  uint16_t id = 0;
  uint16_t cost = 0;
};

struct ScriptTypeRecord {
  char name[kScriptNameSize] = {};  // empty: id not registered
  uint16_t id = 0;
  uint16_t size = 0;
  uint16_t defaultConstruct = 0;  // handler ids, 0 when none
  uint16_t copyConstruct = 0;
  uint16_t destroy = 0;
  uint16_t popTest = 0;
  ScriptConversion conversions[16] = {};
  uint16_t conversionCount = 0;
  uint16_t base = 0;
  ScriptToStack toStack = nullptr;
  ScriptFromStack fromStack = nullptr;
  ScriptPersistHandler persist = nullptr;  // set: values end in a chain link
};

struct NativeFunctionRecord {
  char name[kScriptNameSize] = {};
  uint16_t paramCount = 0;
  uint16_t params[kScriptMaxParams] = {};
  uint16_t returnType = 0;
  uint16_t latentBlockSize = 0;  // state size + 1 for a latent native
  int32_t latent = 0;
  int32_t stackEffect = 0;  // result size - parameter sizes - latent block
  uint16_t id = 0;
};

struct OperatorRecord {
  char symbol[8] = {};  // bracket pair: opening text, NUL, closing text, NUL
  uint8_t precedence = 0;
  uint8_t kind = 0;  // 1 prefix, 2 infix, 3 postfix, 4 bracket pair
  uint8_t associativity = 0;  // 1 left, 2 right
};

struct ScriptConstant {
  char name[kScriptNameSize] = {};
  int32_t value = 0;
};

class ScriptHost;
typedef int32_t (*ScriptRegistration)(ScriptHost* host);

class ScriptHost {
 public:
  ScriptHost();
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  const char* RegisterType(const char* name, uint16_t id, uint16_t size, ScriptHandler defaultConstruct,
                           ScriptHandler copyConstruct, ScriptHandler destroy, ScriptHandler popTest,
                           ScriptPersistHandler persist);
  const char* SetTypeBase(uint16_t type, uint16_t base);
  const char* SetTypeNativeAccess(uint16_t type, ScriptToStack toStack, ScriptFromStack fromStack);
  const char* RegisterConversion(uint16_t from, uint16_t to, ScriptHandler handler, uint16_t cost);
  const char* RegisterOperator(const char* symbol, uint8_t precedence, uint8_t kind, uint8_t associativity);
  const char* RegisterFunction(ScriptHandler handler, const char* name, uint16_t returnType,
                               std::initializer_list<uint16_t> params);
  const char* RegisterFunctionBySignature(ScriptHandler handler, const char* name, const char* signature);
  const char* RegisterLatentFunction(ScriptHandler handler, const char* name, uint16_t stateSize,
                                     uint16_t returnType, std::initializer_list<uint16_t> params);
  const char* RegisterLatentFunctionBySignature(ScriptHandler handler, const char* name, uint16_t stateSize,
                                                const char* signature);
  const char* RegisterConstant(const char* name, int32_t value);
  const char* ReserveFunctionIds(uint16_t id);
  // The constant constructors and the reference functions (RegisterBuiltins).
  const char* RegisterConversionFunctions(ScriptHandler consInt, ScriptHandler consFloat,
                                          ScriptHandler consStr, ScriptHandler consBool);
  const char* RegisterPointerFunctions(ScriptHandler ptr, ScriptHandler unptr);

  // Writes the "func" documentation of every function; null or an error name.
  const char* DumpFunctionsXml(const char* fileName) const;

  const ScriptHandlerEntry* Handlers() const { return m_handlers; }
  const ScriptHandlerEntry& Handler(uint16_t id) const { return m_handlers[id & 0xFFF]; }
  // Swaps the function of a registered handler (a tool's wrapper around a
  // native); the id, its stack effect and the table's fingerprint stay.
  // Returns the previous function, or null (and changes nothing) when the
  // id holds no function.
  // Code prepared before is prepared again on its next attach (what it
  // learnt from the handlers may no longer hold).
  ScriptHandler ReplaceHandlerFunction(uint16_t id, ScriptHandler fn);
  // The type record of an id (flags ignored), or null when not registered.
  const ScriptTypeRecord* Type(uint16_t id) const;
  const ScriptTypeRecord* FindType(const char* name) const;
  // Stack bytes of a (possibly flagged) type id: 6 by reference, 0 for void
  // or an unknown type.
  uint32_t ValueSize(uint16_t typeId) const;
  const std::vector<NativeFunctionRecord>& Functions() const { return m_functions; }
  // The id of the function of that name whose parameter types are exactly
  // these, or -1.
  int32_t FindFunction(const char* name, std::initializer_list<uint16_t> params) const;
  // The id of the conversion from one type to another, or -1.
  int32_t FindConversion(uint16_t from, uint16_t to) const;
  const std::vector<OperatorRecord>& Operators() const { return m_operators; }
  uint8_t MaxPrecedence() const { return m_maxPrecedence; }
  const std::vector<ScriptConstant>& Constants() const { return m_constants; }
  uint16_t NextId() const { return m_nextId; }
  // The readable text of a handler id ("" when none).
  const std::string& HandlerName(uint16_t id) const;
  // A hash of every id with its readable name: saves record it and refuse
  // to load bytecode under another table.
  uint32_t Fingerprint() const;

  uint16_t ConsIntId() const { return m_consInt; }
  uint16_t ConsFloatId() const { return m_consFloat; }
  uint16_t ConsStrId() const { return m_consStr; }
  uint16_t ConsBoolId() const { return m_consBool; }
  uint16_t PtrId() const { return m_ptr; }
  uint16_t UnptrId() const { return m_unptr; }

  // The compiler context's error (NOINIT before the first initialisation).
  const char* GetError() const { return m_error; }
  void SetError(const char* error) { m_error = error; }
  CFile* GetStatsFile() const { return m_statsFile; }

 private:
  friend const char* InitScriptHost(const ScriptRegistration*, uint32_t, CFile*);
  friend void FreeScriptHost();

  void Clear();
  const char* AddFunction(ScriptHandler handler, const char* name, uint16_t returnType,
                          const uint16_t* params, uint32_t count, uint16_t latentBlock);
  const char* TakeSpecialId(ScriptHandler handler, ScriptHandlerKind kind, const char* name,
                            uint32_t push, uint16_t* idOut);
  void ComputeEntry(const NativeFunctionRecord& f);
  void Finish();
  std::string FunctionText(const NativeFunctionRecord& f) const;
  const char* TypeName(uint16_t id) const;

  ScriptHandlerEntry m_handlers[kScriptHandlerCount];
  uint16_t m_nextId = kScriptFirstFunctionId;
  std::vector<std::string> m_names;  // per handler id
  std::vector<ScriptTypeRecord> m_types;  // 256 records by id
  std::vector<NativeFunctionRecord> m_functions;
  std::vector<OperatorRecord> m_operators;
  std::vector<ScriptConstant> m_constants;
  uint8_t m_maxPrecedence = 0;
  uint16_t m_consInt = 0, m_consFloat = 0, m_consStr = 0, m_consBool = 0;
  uint16_t m_ptr = 0, m_unptr = 0;
  const char* m_error = ERR_NOINIT;
  CFile* m_statsFile = nullptr;
};

// The one host of the program.
ScriptHost* GetScriptHost();

// Builds the host: clears it, runs RegisterBuiltins and then the routines in
// order (their results are not used), completes the handler entries, sorts
// the operators by symbol (stable) and keeps the statistics file (owned from
// then on; null allowed). Returns null or the first error left in the
// compiler context.
const char* InitScriptHost(const ScriptRegistration* routines, uint32_t count, CFile* statsFile);
// Closes the statistics file and empties the tables.
void FreeScriptHost();

// Hook of the compiler: builds its token table when the host is built
// (returns null or an error name). The compiler installs it when it is
// linked; a host without the compiler builds no token table.
extern const char* (*g_scriptKeywordBuilder)(ScriptHost* host);

// The runtime report of native functions: a fixed text when a script misuses
// a function; the function then goes on with its stated fallback result.
// Nothing is recorded unless a sink is installed (tests, debugging tools).
void ReportScriptError(const char* text);
typedef void (*ScriptErrorSink)(const char* text, void* user);
// Installs a sink (null: none); returns the previous one and its user value.
void SetScriptErrorSink(ScriptErrorSink sink, void* user, ScriptErrorSink* previous = nullptr,
                        void** previousUser = nullptr);

// A parsed signature string ("void, int PlayerID, str area").
struct ScriptSignatureParam {
  uint16_t type = 0x101;  // type id, plus 0x100 when written with "*"
  int32_t out = 0;
  char name[kScriptNameSize] = {};
};
struct ScriptSignature {
  uint16_t returnType = 0x101;  // 0x101 and count 0xFFFF: never parsed
  uint16_t paramCount = 0xFFFF;
  int32_t returnOut = 0;
  ScriptSignatureParam params[kScriptMaxParams];
};
// Parses a signature against the host's types: true when the whole text is
// a valid signature (the record is then filled; on false it may be partly
// filled). More than 16 parameters make it invalid.
bool ParseSignature(const ScriptHost& host, ScriptSignature* record, const char* text);
