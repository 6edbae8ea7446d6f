// ScriptInterpreter: runs one compiled function on a stack of its own, in
// slices of a given number of instructions.
//
// The stack is registered in the handle table under an asynchronous handle
// (as a CScriptStackObject, so the table knows it is a stack and not a game
// object); a reference to a script variable is (that handle, byte offset),
// and natives resolve it like a field of a game object. At the bottom of the
// stack lie the return slot and the parameters (the argument area).
//
// Natives reach the running interpreter through RunningInterpreter and ask
// for a pause through ScriptWaitTarget (game-time milliseconds; -1 parks the
// script until it is resumed). Both are saved and restored around every run,
// so runs nest (a native may run another script to completion) but never
// interleave. Main thread only.
//
// Errors: construction leaves null, "ALLOCFAIL", "BADPARAMS" (an argument
// that does not fit its parameter), "STACK_LIMITS" (a stack above
// kScriptMaxStackSize) or "INVALIDFORMAT" (code that fails verification) in
// GetError; the creator deletes a failed interpreter. A run leaves Status 0
// (budget used up), 1 (finished), 2 (error: "INSTR_LIMITS", "INVALID_COP",
// "STACK_LIMITS") or 3 (stopped by a native or an unresolvable reference).
// Persist throws CZNPersistException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "persist/persistent.h"
#include "script/bytecode.h"
#include "script/script_arg.h"
#include "script/script_stack.h"

class ScriptHost;
struct ScriptCompletion;
struct ScriptHandlerEntry;
struct ScriptTypeRecord;
class CZNPersistStream;

enum : uint8_t {
  kScriptRunning = 0,
  kScriptFinished = 1,
  kScriptFailed = 2,
  kScriptStopped = 3,
};

// The budget RunCodeToCompletion gives a script.
constexpr uint32_t kScriptCompletionBudget = 0xFFFFFFF;

// The debug-trace text of a broken atomic section.
extern const char kScriptAtomicWarning[];

// The entry of an interpreter stack in the handle table.
class CScriptStackObject : public CHandleObject {
  DM_DECLARE_CLASS(CScriptStackObject, CHandleObject)

 public:
  explicit CScriptStackObject(ScriptStack* stack) : m_stack(stack) {}
  // Never saved on its own: the interpreter saves its stack.
  void Persist(CZNPersistStream* stream) override;
  ScriptStack* GetStack() const { return m_stack; }

 private:
  ScriptStack* m_stack;
};

// Stacks up to this size (StackSize + 1 bytes) lie inside the interpreter,
// so attaching a short script allocates nothing.
constexpr uint32_t kScriptInlineStackSize = 192;

class ScriptInterpreter : public CZNPersistent {
  DM_DECLARE_CLASS(ScriptInterpreter, CZNPersistent)

 public:
  // Creates an interpreter over `function` (54-byte header and code, not
  // owned unless SetOwnCode) and pushes the return slot and the arguments:
  // one argument per entry, the return slot first when the return is not
  // void.
  ScriptInterpreter(const uint8_t* function, std::initializer_list<ScriptArg> args,
                    ScriptHost* host = nullptr);
  ScriptInterpreter(const uint8_t* function, const ScriptArg* args, uint32_t count,
                    ScriptHost* host = nullptr);
  // Creates an interpreter without pushing arguments (for loading); a null
  // function leaves it empty.
  explicit ScriptInterpreter(ScriptHost* host = nullptr, const uint8_t* function = nullptr);
  // Reset, then frees Context, the stack, its handle and owned code.
  ~ScriptInterpreter() override;
  ScriptInterpreter(const ScriptInterpreter&) = delete;
  ScriptInterpreter& operator=(const ScriptInterpreter&) = delete;

  // (Re)initialises over a function: releases the current state, then makes
  // a new zeroed stack and stack handle; every other field is cleared. A null
  // function only releases. Returns (and keeps in GetError) null or an error.
  const char* AttachCode(const uint8_t* function, ScriptHost* host);

  // Runs one slice of at most `budget` instructions (up to 10 * budget + 10
  // inside an atomic section); returns the number executed. `wait` receives
  // a native's requested pause and may be null. An interpreter that has
  // finished or was stopped executes nothing.
  uint32_t RunInterpreter(uint32_t budget, int32_t* wait);

  // Destroys every value still on the stack (newest first, then the
  // arguments) and rewinds to the start.
  void Reset();

  // Copies an OUT entry (0 the return slot, i the i-th parameter) to a native
  // destination: plain types by their bytes (size must equal the type's),
  // types with an accessor as text. "BADPARAMS" when the entry is not OUT,
  // the index is above the parameter count or the destination does not fit;
  // the unknown-error name when the accessor fails.
  const char* GetOutParam(uint32_t index, void* destination, uint32_t size);
  const char* GetOutParam(uint32_t index, std::string* text);
  const char* GetFirstOutParam(void* destination, uint32_t size) {
    return GetOutParam(0, destination, size);
  }
  const char* GetFirstOutParam(std::string* text) { return GetOutParam(0, text); }

  void SetContext(const char* text);
  const char* GetContext() const { return m_hasContext ? m_context.c_str() : m_runContext; }

  // Section "Interpreter": properties, the header and code when owned, the
  // stack, then what each constructed value owns. Loading verifies the code
  // and every offset before it replaces the current state; bad data throws
  // "INVALIDFORMAT" and leaves the interpreter empty.
  void Persist(CZNPersistStream* stream) override;

  const char* GetError() const { return m_error; }
  uint8_t GetStatus() const { return m_status; }
  int32_t GetSrcLine() const { return m_srcLine; }
  uint16_t GetAtomicSection() const { return m_atomicSection; }
  uint16_t GetStackHandle() const { return m_stack.handle; }
  int32_t GetStackSize() const { return m_stackSize; }
  int32_t GetCodeSize() const { return m_codeSize; }
  // The compiled function (header included); null when none.
  const uint8_t* GetFunction() const { return m_function; }
  uint8_t* GetCode() const { return m_code; }
  // Offsets from the code start and the stack bottom; -1 for no latent call.
  int32_t GetIPOffset() const { return static_cast<int32_t>(m_ip - m_code); }
  int32_t GetLastIPOffset() const { return m_lastIp ? static_cast<int32_t>(m_lastIp - m_code) : -1; }
  int32_t GetSPOffset() const { return static_cast<int32_t>(m_stack.sp - m_stack.base); }
  ScriptStack* GetStack() { return &m_stack; }
  // Lets a native move the instruction pointer (it returns 1 afterwards);
  // false when the offset is no instruction start.
  bool SetIPOffset(int32_t offset);
  // Blocks of int statements in the pre-decoded form (for tests).
  uint32_t GetBlockCount() const { return m_prepared ? static_cast<uint32_t>(m_prepared->blocks.size()) : 0; }
  // The groups of the pre-decoded form that run several instructions as
  // one: the byte offset of each one's first instruction and how many it
  // covers, in code order (for tests).
  std::vector<std::pair<int32_t, uint32_t>> GetGroups() const;
  // Whether the attached code's prepared form is the one shared by every
  // interpreter attached to the same compiled block (for tests).
  bool SharesPreparedCode() const;
  // Whether destroying the interpreter frees its function.
  void SetOwnCode(bool own) { m_ownCode = own ? 1 : 0; }
  bool GetOwnCode() const { return m_ownCode != 0; }

 private:
  struct Loaded;
  struct Block;
  struct StrJoin;
  // One instruction (or fused group) of the pre-decoded form the run loop
  // executes; built once per attached code (PrepareFusion).
  struct Guard;
  struct BoolTest;
  struct CallArgs;
  struct LongStatement;
  struct Op {
    const void* handler = nullptr;  // the run loop's label for `kind`
    uint16_t kind = 0;  // handler run next time (a marking one until first run)
    uint16_t run = 0;   // handler once the opcodes carry their marks
    uint8_t count = 1;  // instructions covered
    uint8_t constants = 0;  // value groups: bit 0 `a`, 1 `b`, 2 `c`, 3 `d` is a constant, else a variable
    uint8_t mask[2] = {0, 0};  // joined compares: the outcomes that hold (1 less, 2 equal, 4 greater)
    uint8_t fastOK = 0;  // the group may be entered without its check (`fast`)
    // Where the group it goes on to straight is entered: the byte offset in
    // that op of `fast` when this group checked room for it, else of `handler`.
    uint8_t onLabel = 0;
    // Bytes above SP the group's instructions use at most when stepped, where
    // its operands make it more than its kind's usual (a point field is
    // pushed as the whole point); 0 for the usual.
    uint8_t peak = 0;
    uint8_t negate = 0;  // a point built of operands: bit 0 `a`, bit 1 `b` is negated
    // A statement of two or three int operators (StoreTree*): the operators
    // in the order they apply (0 + .. 4 %), the one `magic` divides for (3:
    // none), and the variable stored.
    uint8_t opers[3] = {0, 0, 0};
    uint8_t magicAt = 3;
    int32_t dst = 0;
    int32_t at = 0;     // byte offset of the (first) instruction
    int32_t a = 0;      // operands, by kind
    int32_t b = 0;
    int32_t c = 0;       // x = a op b: x's offset; joined compares: the second's operands c and d
    int32_t d = 0;
    // Instructions the budget must cover on entry: the group's own, a
    // guarded statement's, and those of the groups it goes on to straight
    // (or, a test, by its jump: the longer of the two ways) that are
    // entered without a check of their own (`lo` and `span` then hold for
    // all of them: none moves SP before it).
    uint32_t fit = 1;
    // A test's `onLabel` for its jump: where the group its failed compare
    // jumps to is entered (0: at `handler`).
    uint8_t offLabel = 0;
    uint64_t magic = 0;  // a constant divisor's reciprocal (0: divide)
    // A test's guarded statement: its index in Prepared::guards + 1, 0 for
    // none, negated until the statement carries its executed marks (its
    // record is `guarded`, read without indexing).
    int32_t guard = 0;
    int32_t target = 0;  // jump target: op index relative to this op
    int32_t line = 0;    // the source line, for an op that starts with its record
    int32_t step = 1;    // ops to move on by after a whole group (past a jump it took: to its target)
                         // (a block's op: its Block::next and, in `target`, its Block::other)
    // A group runs whole only while SP lies between `lo` bytes above the
    // stack bottom (the variables it reads after pushing temporaries lie
    // below SP) and `lo + span` (room for its temporaries).
    int32_t lo = 0;
    uint32_t span = 0;
    const ScriptHandlerEntry* e = nullptr;
    union {
      const Block* block = nullptr;  // a block op's statements
      const StrJoin* join;           // a str join's operands
      const Guard* guarded;          // a test's guarded statement (Prepared::guards[guard - 1])
      const BoolTest* test;          // a bool expression's leaves and truth table
      const CallArgs* callArgs;      // the int arguments pushed before a native call
      const LongStatement* longStmt;  // a long int statement's program (StoreLong, StorePointLong)
    };
    const void* fast = nullptr;  // the label that enters `kind` without its check (fastOK), else `handler`
    // The ops `step` and `target` lead to (null where a move leaves the ops):
    // the run loop moves by these.
    Op* stepTo = nullptr;
    Op* targetTo = nullptr;
  };
  static constexpr uint8_t kHandlerAt = offsetof(Op, handler);
  static constexpr uint8_t kFastLabelAt = offsetof(Op, fast);
  // The operands of a fused str join: each a str variable (its offset) or
  // a constant (its text in the code and its shared block).
  struct StrJoin {
    static constexpr int kParts = 8;  // kFuseStrJoinParts
    uint32_t count = 0;               // operands, 2 to kParts
    int32_t var[kParts] = {-1, -1, -1, -1, -1, -1, -1, -1};  // -1: the constant
    int32_t text[kParts] = {};
    uint32_t length[kParts] = {};
    int32_t constant[kParts] = {};  // index in the prepared constStrings
    int32_t at[kParts] = {};        // the constant's instruction
  };
  // A bool expression of bool variables and int compares of operands
  // joined by && || ^ and !: its leaves, each a bool variable (mask 0) or
  // a compare of `x` and `y` (variables, or constants where `constants`
  // bit 0 or 1 is set) that holds when its outcome (1 less, 2 equal, 4
  // greater) is in `mask`; the value is bit i of `table`, i the leaves'
  // truth taken as bits (leaf 0 the lowest, bit `bit` the leaf's). The
  // leaves are held bool variables first, then compares of a variable with
  // a constant as one range test (the variable x holds when
  // (uint32_t)(x - y) <= width), then the other compares of operands, then
  // the `complex` ones: compares of int expressions, then compares of texts.
  // An expression side is one int operator (BoolSides::opers: 0 + 1 - 2 *
  // 3 / 4 %, kNoOperator for a lone operand) over x and x2 (the left side)
  // or y and y2 (the right); there `constants` bits 0-3 mark x, y, x2, y2
  // as constants, held as values. A side of two operators or more
  // (`a + b + c < 30`, `(a - b) * 2 != c`) is a long program (opers
  // kLongSide, bit s of `longSides` set, x2 or y2 its index in
  // Prepared::longs); bit s of `mayFail` is set when side s divides by a
  // variable, by a computed value or by 0. A text compare (`text`) reads
  // the str variable x and the str variable y or, y < 0, the constant
  // whose shared block is constStrings[x2] and whose text lies at byte y2
  // of the code; it holds when the texts are equal for mask 2, different
  // for mask 5 (its `constants` is 1 where the constant came first in the
  // code). What only these read lies apart (BoolTest::sides, by the leaf's
  // index), so that the plain leaves stay 16 bytes each.
  static constexpr uint8_t kNoOperator = 0xFF;
  static constexpr uint8_t kLongSide = 0xFE;
  struct BoolLeaf {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint8_t mask = 0;
    uint8_t constants = 0;
    uint8_t bit = 0;
    bool text = false;
  };
  struct BoolSides {
    uint8_t opers[2] = {kNoOperator, kNoOperator};
    uint8_t longSides = 0;  // bit s: side s is a long side
    uint8_t mayFail = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
  };
  static constexpr int kMaxBoolLeaves = 6;
  struct BoolTest {
    static constexpr uint8_t kLongSideOper = kLongSide;
    uint64_t table = 0;
    uint32_t count = 0;
    uint8_t bools = 0;   // leaves that are bool variables
    uint8_t ranges = 0;  // range tests after them
    uint8_t complex = 0;  // expression and text compares, the last leaves
    bool texts = false;   // some of them compare texts
    bool textsOnly = false;  // all of them do
    bool plainAndTexts = false;  // some do, the rest are plain (no expression leaves)
    // Leaves joined by || alone (1: the first that holds makes it true) or
    // by && alone (2: the first that fails makes it false), where no leaf
    // can fail to be valued (no division but by a constant other than 0),
    // so the leaves after the deciding one need not be valued; else 0.
    uint8_t decide = 0;
    uint8_t plainBits = 0;  // the bits of the leaves before the complex ones
    bool longSides = false;  // some expression leaf has a long side
    int32_t store = 0;  // the bool variable a store writes
    // With long sides, each expression leaf's two sides as block steps
    // (Prepared::sideTrees from here, two a leaf in the leaves' order) when
    // every side is an operand or a form of one to three operators that
    // no value makes fail; -1 otherwise.
    int32_t trees = -1;
    BoolLeaf leaves[kMaxBoolLeaves];
    BoolSides sides[kMaxBoolLeaves];
  };
  // x = e of four to twelve int operators over leaves (int variables, int
  // constants, point fields), as the compiler pushes it: a postfix
  // program valued by one loop over its entries. An entry (`code`) pushes
  // a leaf (kLongPushVar: the variable at `at`, kLongPushConst: `value`),
  // or applies operator k (0 + .. 4 %) to the value on top and a variable
  // (kLongApply + 3k), a constant (+ 1) or the value above it, popped (+ 2).
  // `magic` is a constant divisor's reciprocal (0: divide). The result is
  // stored into the variable at Op::dst.
  static constexpr uint8_t kLongPushVar = 0;
  static constexpr uint8_t kLongPushConst = 1;
  static constexpr uint8_t kLongApply = 2;
  static constexpr uint8_t kLongEnd = kLongApply + 15;  // after the last entry
  // After the last entry of a point's program (StorePointLong): its two
  // values, x below y, are the result.
  static constexpr uint8_t kLongEndPair = kLongEnd + 1;
  static constexpr int kMaxLongOperators = 12;
  struct LongEntry {
    uint8_t code = kLongPushVar;
    int32_t at = 0;
    uint32_t value = 0;
    uint64_t magic = 0;
  };
  struct LongStatement {
    uint32_t count = 0;
    LongEntry entries[2 * kMaxLongOperators + 2];  // and kLongEnd (kLongEndPair)
  };
  // The int arguments a native call takes pushed one after the other, each
  // a leaf (variable or constant) or one int operator over two leaves
  // (`i % 13`, `a - b`, `-x`): valued and pushed as one op, which then
  // enters the call's op. `shape` says how an argument is valued
  // (CallArgShape); an operand reads without a branch as (*(base + at) &
  // mask) + add: a variable with mask ~0 and nothing added, a constant
  // added to a masked read of the stack bottom. A variable leaf is read at
  // xAt, a constant leaf is xAdd; a division that divides by multiplying
  // (`magic`) is of the variable at xAt by the constant yAdd.
  // An argument of two operators (`i / 9 % 4`, `20 + i % 81`) takes two
  // entries: the first values x op y as above and pushes it, the second
  // (a `then` shape) applies the other operator to that value and the leaf
  // z (read as (*(base + xAt) & xMask) + xAdd; `magic` its reciprocal when
  // it is a constant divisor) and replaces it: value op z, or z op value
  // when z was pushed first.
  struct CallArg {
    uint8_t shape = 0;
    int32_t xAt = 0;
    uint32_t xMask = 0;
    uint32_t xAdd = 0;
    int32_t yAt = 0;
    uint32_t yMask = 0;
    uint32_t yAdd = 0;
    uint64_t magic = 0;
  };
  static constexpr int kMaxCallArgs = 8;
  // The entries: the arguments' and, first, maybe one that pushes a
  // reference to the variable at xAt of the stack (`x = f(...)`: the
  // assignment's reference, which a reference value group would have
  // pushed), or that reference and then the value y (`x = y op f(...)`:
  // the whole reference value group).
  struct CallArgs {
    uint32_t count = 0;
    CallArg args[2 * kMaxCallArgs + 1];
    // With the reference first, when the op after the call is the int
    // assignment through it: the variable's offset (inside the stack), so
    // that the call stores its result there itself when the reference is
    // still the one pushed. Else -1.
    int32_t assignTo = -1;
    // The reference and a value first (`x = y op f(...)`): the op after the
    // call is the group of an int operator (+ - *) and the assignment,
    // which the call runs itself on the same terms.
    bool assignTop = false;
  };
  // One int statement of a block: *dst = (*first & keep) + ((*src ^ neg) - neg),
  // the source a variable or the step's own constant: += keeps dst and adds
  // (-= a constant adds it negated), -= a variable adds it negated, = keeps
  // nothing, x = a + b and x = a - b keep a. Offsets are from the stack bottom: one prepared form serves
  // every interpreter attached to its code.
  struct BlockStep {
    uint32_t keep = 0;
    uint32_t neg = 0;
    int32_t dstOffset = 0;
    int32_t firstOffset = 0;  // the variable kept (the target itself but for x = a + b)
    int32_t srcOffset = -1;  // -1: the constant
    int32_t value = 0;
    // The source read without a branch once the step is complete:
    // (*(base + srcAt) & srcMask) + srcAdd, a variable with mask ~0 and
    // nothing added, the constant added to a masked read of the stack
    // bottom (inside the window of every statement).
    int32_t srcAt = 0;
    uint32_t srcMask = 0;
    uint32_t srcAdd = 0;
    // A statement of one to three int operators that the form above cannot
    // hold (x = a * b, x = x + i * 3, x = (a + b) % 4): `operators` > 0,
    // then *dst is its value. Its operands, in the order they are pushed,
    // read without a branch as (*(base + at) & mask) + add (a variable, or
    // a constant added to a masked read of the stack bottom); `opers` (0 +
    // 1 - 2 * 3 / 4 %) apply in turn, left to right over them (a op b,
    // (a op b) op c, ((a op b) op c) op d) or, `nested` 1, to the operands
    // after the first, which the last operator takes first (a op (b op c),
    // a op ((b op c) op d)), or, `nested` 2, to two pairs whose results the
    // last joins ((a op b) op (c op d)). Every divisor is a constant other than zero
    // (a divide by a computed value stays a group of its own, which steps
    // on zero); `magic` is its reciprocal, 0 for 1 and -1.
    uint8_t operators = 0;
    uint8_t nested = 0;
    uint8_t opers[3] = {0, 0, 0};
    // One operator of + - * (1 + the operator), or two of them in turn or
    // the second taken first (4 + 9 nested + 3 opers[0] + opers[1]), or a
    // lone operand (kLoneOperandShape, a side of a compare): the form
    // valued straight; 0 for the others.
    static constexpr uint8_t kLoneOperandShape = 22;
    uint8_t shape = 0;
    int32_t operandAt[4] = {0, 0, 0, 0};
    uint32_t operandMask[4] = {0, 0, 0, 0};
    uint32_t operandAdd[4] = {0, 0, 0, 0};
    uint64_t magic[3] = {0, 0, 0};
  };
  static constexpr int kMaxBlockSteps = 8;
  // A straight run of fused int statements (modify and store groups with
  // their line records, and the jumps between them) that may end in a fused
  // int compare, run as one op when the budget has room for all of it.
  struct Block {
    BlockStep steps[kMaxBlockSteps];
    int32_t stepCount = 0;
    uint32_t count = 0;      // instructions covered
    int32_t lo = 0;          // as Op::lo and Op::span, for every statement
    uint32_t span = 0;
    bool hasLine = false;    // the last line record inside sets m_srcLine
    int32_t line = 0;
    bool test = false;       // ends in a compare and its conditional jump
    uint8_t mask = 0;        // outcomes that continue: 1 less, 2 equal, 4 greater
    int32_t ta = 0;          // the compare's variable
    int32_t tb = -1;         // its second variable, -1 for the constant
    int32_t tbValue = 0;
    // The compare as a range of x - y (64 bits): it holds when
    // (uint64_t)(x - y - diffLo) <= diffWidth; y read without a branch as
    // (*(base + tbAt) & tbMask) + tbAdd.
    int64_t diffLo = 0;
    uint64_t diffWidth = 0;
    int32_t tbAt = 0;
    uint32_t tbMask = 0;
    uint32_t tbAdd = 0;
    bool xIsLast = false;    // the compare's variable is the last statement's
    bool adds = false;       // every statement adds (keep all, neg 0)
    bool trees = false;      // some statement is one of int operators (BlockStep::operators)
    // Ops to move on by: on a met compare or without one, and on a failed
    // compare. The run loop reads them from the block's op (its stepTo and
    // targetTo; its onLabel enters by `next` as `onMove` says).
    int32_t next = 0;
    int32_t other = 0;
    // Instructions the entry checks: the block's own and, when it goes on
    // straight to a group (by `next`, then also `onMove`), that group's run,
    // which it enters without the group's check (`lo` and `span` hold for
    // both). `onMove` is 1 (no move a block makes) when it goes on to none.
    uint32_t fit = 0;
    int32_t onMove = 1;
    std::vector<std::pair<uint32_t, uint32_t>> marks;  // op ranges covered (first, count)
  };
  // An int statement right after a test, reached only when the test lets
  // the run go on and ending where the test jumps to (`if (v == 2) x = x +
  // 1;`): the test runs it as a step when it lets the run go on, with no
  // dispatch of its own.
  struct Guard {
    BlockStep step;
    uint32_t count = 0;  // the statement's instructions (its line record included)
    bool addsConstant = false;  // x = x + k or x = x - k: the step adds its srcAdd
    bool hasLine = false;
    int32_t line = 0;
  };
  struct ConstString {
    ScriptStringId id = 0;
    uint32_t generation = 0;
    uint32_t length = 0;  // the text's, known from the code
    int32_t at = 0;       // the code offset of its first CONS_S
  };
  // What attaching computes from the code alone: the verification's
  // instruction starts and the pre-decoded form. Made once per compiled
  // block and shared by every interpreter attached to it (or made for one
  // interpreter when the code is no compiled block). Only the executed
  // marks change it after it is made, and they are the code's own.
  struct Prepared {
    ~Prepared() { ReleaseConstStrings(); }
    // Frees the shared blocks of the constants (made again on next use).
    void ReleaseConstStrings();
    uint32_t refs = 1;
    bool shared = false;  // held by its compiled block for every interpreter
    const ScriptHost* host = nullptr;
    uint32_t epoch = 0;      // ScriptPreparationEpoch when made
    bool plain = false;      // made with pre-decoding off
    bool ownReferences = true;
    ScriptCodeHeader header;
    // The header's bytes as the four 16-byte pieces SameHeader compares:
    // bytes 0..47, then the last 16 (overlapping the piece before), each
    // piece aligned so that the compare reads it in place.
    alignas(16) uint8_t headerPieces[64] = {};
    std::vector<bool> starts;  // instruction starts (and the end) of the code
    // Every instruction is an executed opcode (as loaded states need): 1
    // yes, 0 no, -1 not asked yet (only loading asks).
    int8_t onlyExecuted = -1;
    std::vector<Op> ops;       // pre-decoded code, one op per instruction and the end
    std::vector<uint32_t> opIndex;  // op index of each instruction start (byte offset)
    std::vector<ConstString> constStrings;  // shared blocks of CONS_S constants
    std::vector<Block> blocks;               // the statements of block ops
    std::vector<StrJoin> joins;              // the operands of str joins
    std::vector<Guard> guards;               // the statements tests run
    std::vector<BoolTest> boolTests;         // the leaves of bool expressions
    std::vector<CallArgs> callArgs;          // the arguments of native calls
    std::vector<LongStatement> longs;        // the programs of long int statements
    std::vector<BlockStep> sideTrees;         // bool tests' sides (BoolTest::trees)
    // The argument area's entries (0 the return slot, then each parameter)
    // as the host gives them: pushing arguments and Reset read these.
    struct Slot {
      uint16_t type = 0;
      uint32_t size = 0;
      uint32_t offset = 0;  // from the stack bottom
      const ScriptTypeRecord* record = nullptr;
      uint16_t destroy = 0;  // the handler that pops the value
      bool plainInt = false;  // an int argument is pushed as its 4 bytes
      bool plainRef = false;  // a reference argument is pushed as its 6 bytes
    };
    Slot slots[17];  // verified headers have at most 16 parameters
    // The arguments as the caller gives them (the return slot first when
    // not void): their count, and when each is a plain int or reference,
    // the argument kind each takes (pushed as its bytes, nothing called).
    uint32_t argCount = 0;
    bool plainArguments = false;
    uint8_t plainKinds[17] = {};
    // Every argument's destroy handler only drops its bytes: a Reset that
    // finds no chained value has nothing to call.
    bool dropOnlyArguments = false;
    // The parameter count when the return slot is a plain reference and
    // every parameter a 4-byte value an int argument fills as its bytes
    // (int or a 4-byte type of the host's): a run with a result cell then
    // stores the ints as they are. Else -1.
    int32_t intArgCount = -1;
    // argCount - 1 when the arguments are plain and the first takes a
    // reference (a result cell's): the count of arguments a run with a
    // result cell is given behind it. Else -1.
    int32_t plainCountAfterRef = -1;
    bool threaded = false;  // the ops' handler addresses are filled in
  };
  // A block the compiler handed out, with its prepared form once made.
  struct CompiledBlock {
    Prepared* prepared = nullptr;
  };
  friend struct CompiledScriptBlocks;
  friend ScriptCompletion RunScriptToCompletion(const uint8_t*, const ScriptArg*, uint32_t, const char*);
  friend ScriptCompletion RunScriptToCompletion(const uint8_t*, const ScriptArg*, uint32_t, const char*, int32_t*);
  friend ScriptCompletion RunIntScriptToCompletion(const uint8_t*, const int32_t*, uint32_t, const char*, int32_t*);
  // Releases the kept interpreters parked on `form`.
  static void DropParkedRuns(const Prepared* form);
  // The run of all three: with a result cell when `result` is not null;
  // `args` are `count` ints when kInts (always with a cell), else ScriptArgs.
  template <bool kInts>
  static ScriptCompletion CompleteRun(const uint8_t* function, const void* args, uint32_t count, const char* context,
                                      int32_t* result);
  // A kept interpreter's attach for a run to completion: a parked one whose
  // form is still the block's shared one is unparked, anything else is
  // released and attached as new.
  const char* AttachForRun(const uint8_t* function, ScriptHost* host);
  const char* Unpark();
  void ParkAfterRun();
  // Whether the run just ended may park: its form is the block's shared one
  // and its stack the inline one.
  bool MayPark() const;
  // ParkAfterRun but for the stack's handle, which the caller gives back.
  void RewindToPark();
  void RewindToParkUnchained();
  void RewindAfterParkedRun();
  void RewindToStart();
  void LeaveParked();
  void ClearRunState();
  // Pushes the cell's reference and the ints as their bytes when the code
  // takes them so (Prepared::intArgCount); false, with nothing pushed,
  // when it does not.
  bool PushIntsAfter(uint16_t cell, const int32_t* ints, uint32_t count);
  // The cell's reference and the ints as their bytes at SP, unchecked.
  void StoreIntsAfter(uint16_t cell, const int32_t* ints, uint32_t count);
  // PushIntsAfter, else the ints as ScriptArg::Int through the general way.
  const char* PushIntArgumentsAfter(uint16_t cell, const int32_t* ints, uint32_t count);
  // Whether this kept interpreter is parked on `function` as AttachForRun
  // would unpark it (its form, still the block's, made in this epoch under
  // the block's header) and takes `count` ints as their bytes
  // behind its result cell.
  bool ParkedFor(const uint8_t* function, const int32_t* ints, uint32_t count) const;
  // RunInterpreter past its checks: code attached, no error, running.
  uint32_t RunLoop(uint32_t budget, int32_t* wait);
  // ParkedFor for ScriptArgs behind the result cell: the kept interpreter
  // is parked on `function` and takes each argument as its bytes
  // (PushPlainArgumentsAfter would push them all).
  bool ParkedForArgs(const uint8_t* function, const ScriptArg* args, uint32_t count) const;
  // The run of CompleteRun<kInts> with a result cell on the top kept
  // interpreter when ParkedFor (ints) or ParkedForArgs (ScriptArgs) holds:
  // when the free list hands out both handles at its head, they are named
  // as PeekAsyncPair gives them and taken only when something may look them
  // up; else the plain run (CompleteIntRun, CompleteArgsRun). Out of line,
  // so that its callers only check and pass on, and only the interpreter
  // and the result are held across the run.
  template <bool kInts>
  ScriptCompletion RunParked(const void* args, uint32_t count, const char* context, int32_t* result);
  // The run loop's fused str join into the variable at `target`; false,
  // with nothing changed, when the group must step instead.
  bool JoinIntoVariable(const StrJoin& join, uint8_t* target, const uint8_t* base, const uint8_t* code);
  // RunParked's end when the run took its handles (a native ran, an
  // instruction was stepped) or left values whose destroying calls natives.
  ScriptCompletion PutAwayParkedRun(int32_t* result);
  // Takes the handles a parked run only named (m_namedHandles), as the
  // run's start would have taken them: nothing was taken or given back
  // since they were named.
  void TakeNamedHandles();
  // CompleteRun<true>, kept out of its callers (a null result: a cell of
  // its own).
  static ScriptCompletion CompleteIntRun(const uint8_t* function, const int32_t* ints, uint32_t count,
                                         const char* context, int32_t* result);
  static ScriptCompletion CompleteArgsRun(const uint8_t* function, const ScriptArg* args, uint32_t count,
                                          const char* context, int32_t* result);

  const char* PushArguments(const ScriptArg* args, uint32_t count);
  bool PushPlainArguments(const ScriptArg* args, uint32_t count);
  bool PushPlainArgumentsAfter(ScriptRef lead, const ScriptArg* args, uint32_t count);
  const char* PushArgumentsAfter(ScriptRef lead, const ScriptArg* args, uint32_t count);
  uint16_t TakeResultCell();
  void GiveBackResultCell(int32_t* result);
  const char* PushArgument(const Prepared::Slot& slot, const ScriptArg& arg);
  static bool CopiesOut(const Prepared::Slot& slot, const void* destination, uint32_t size);
  const char* CopyOutParam(uint32_t index, void* destination, uint32_t size);
  void Release();
  void ReleaseInline();
  void ReleaseAfterRun();
  void ReleaseResources();
  void ReleaseResourcesInline();
  const char* Attach(const uint8_t* function, ScriptHost* host);
  const char* AttachPrepared(const uint8_t* function, Prepared* prepared);
  static Prepared* SharedForm(CompiledBlock* compiled, const uint8_t* function, const ScriptHost* host);
  static ScriptHost* DefaultHost();
  // Records the stack entry holding `handle` (null: none) for resolving
  // references into the stack.
  static void NoteStackEntry(uint16_t handle, CScriptStackObject* entry);
  void Rewind();
  void FreeStack();
  uint8_t* NewStack(uint32_t size);
  static Prepared* Prepare(ScriptHost* host, const uint8_t* function, const ScriptCodeHeader& header,
                           std::vector<bool>&& starts, bool ownReferences);
  static void PrepareFusion(Prepared& p, ScriptHost* host, const uint8_t* code);
  static void FormValueGroups(Prepared& p);
  static void FormCallArgGroups(Prepared& p);
  // A long statement's value into *result (a point's program: x and y into
  // result[0] and result[1]); false, with nothing stored, on a zero divisor.
  static bool LongStatementValue(const LongStatement& ls, const uint8_t* base, uint32_t* result);
  static void Unref(Prepared* p);
  static bool OnlyExecutedOpcodes(Prepared& p, const uint8_t* code);
  int32_t Step(uint8_t* at, uint64_t* n, uint64_t executed);
  bool PushSharedConstant(uint8_t* at);
  int32_t CallHandler(uint16_t id, const uint8_t* arg, uint32_t extraPop);
  bool RoomFor(const ScriptHandlerEntry& e) const;
  void DestroyLink(uint8_t* link);
  uint32_t ArgumentOffset(uint32_t index, uint16_t* typeOut) const;
  void PersistProperties(CZNPersistStream* stream, Loaded* in);
  void SaveState(CZNPersistStream* stream);
  void LoadState(CZNPersistStream* stream);
  void VerifyLoaded(Loaded& in);
  void InstallLoaded(Loaded& in);
  void PersistChain(CZNPersistStream* stream);
  void LoadChain(CZNPersistStream* stream, const std::vector<uint32_t>& links);

  ScriptStack m_stack;
  uint8_t* m_code = nullptr;
  uint8_t* m_ip = nullptr;
  int32_t m_srcLine = 0;
  ScriptHost* m_host = nullptr;
  const ScriptHandlerEntry* m_handlers = nullptr;
  int32_t m_stackSize = 0;
  int32_t m_codeSize = 0;
  const char* m_error = nullptr;
  uint32_t m_ownCode = 0;
  uint8_t* m_lastIp = nullptr;
  uint16_t m_atomicSection = 0;
  uint8_t m_status = kScriptRunning;
  bool m_hasContext = false;
  std::string m_context;
  // The context of a run to completion: the caller's text, which outlives
  // the run, so it is not copied (SetContext's copy wins when both are set).
  const char* m_runContext = nullptr;
  uint8_t* m_function = nullptr;
  // The attached code's header (its prepared form's), an empty one when none.
  static const ScriptCodeHeader kNoScriptHeader;
  const ScriptCodeHeader* m_header = &kNoScriptHeader;
  Prepared* m_prepared = nullptr;  // one reference, held while code is attached
  // DropParkedRuns' count when this interpreter last attached for a run to
  // completion: while it is the same, the form it attached is still its
  // block's (ParkAfterRun asks the block otherwise).
  uint32_t m_parkDrops = 0;
  // The stack's entry in the handle table: it holds a handle while a stack
  // exists (taken on attach, given back on release, in the same order as
  // ever, so handle numbers do not change).
  CScriptStackObject m_stackEntry{&m_stack};
  alignas(8) uint8_t m_inlineStack[kScriptInlineStackSize];
  // The int cell of a run to completion with a result: a stack of 4 bytes
  // with an entry of its own, under a handle held only for the run.
  alignas(4) uint8_t m_cell[4] = {};
  ScriptStack m_cellStack{m_cell + sizeof m_cell, m_cell, m_cell + sizeof m_cell};
  CScriptStackObject m_cellEntry{&m_cellStack};
  // A parked run's cell and stack handles are only named, not yet taken
  // (RunParked): the cell's and the stack's handles are those the
  // table would hand out, but neither entry is in the table nor noted.
  // Everything that may look them up (a native, a stepped instruction)
  // takes them first (TakeNamedHandles), as the run would have held them
  // from its start; a run that ends without moves them on the free list as
  // taking and giving them back would have.
  bool m_namedHandles = false;
};

// Resolves a reference whose handle holds an object of a class that
// registered script fields: `field` is the reference's offset; the answer is
// the address of `size` bytes or null.
typedef uint8_t* (*ScriptFieldResolver)(CObject* object, int32_t field, uint32_t size);
// Registers the resolver of a class (its s_className); a later registration
// for the same class replaces the earlier one.
void RegisterScriptFieldResolver(const char* className, ScriptFieldResolver resolver);

extern ScriptInterpreter* RunningInterpreter;
extern int32_t* ScriptWaitTarget;
// Makes an interpreter the running one for a scope (pushing arguments,
// resetting, persisting), restoring the previous one on every way out.
class ScriptRunningScope {
 public:
  explicit ScriptRunningScope(ScriptInterpreter* in) : m_saved(RunningInterpreter) { RunningInterpreter = in; }
  ~ScriptRunningScope() { RunningInterpreter = m_saved; }
  ScriptRunningScope(const ScriptRunningScope&) = delete;
  ScriptRunningScope& operator=(const ScriptRunningScope&) = delete;

 private:
  ScriptInterpreter* m_saved;
};

// Writes a native's requested pause when the run has a wait target.
inline void SetScriptWait(int32_t ms) {
  if (ScriptWaitTarget) *ScriptWaitTarget = ms;
}

// Compiled blocks. The compiler notes every block it hands out and
// FreeCompiledScript forgets it. The first interpreter attached to a noted
// block verifies it and prepares its pre-decoded form; every later one
// (while the block lives) finds that form by the block's address and
// shares it, so attaching to compiled code costs a lookup. Code that is no
// noted block (a save's, a caller's own buffer) is verified and prepared
// for each interpreter. A block must be forgotten before its memory is
// freed or reused; an interpreter still attached keeps the form alive.
void NoteCompiledScriptBlock(const uint8_t* block);
void ForgetCompiledScriptBlock(const uint8_t* block);

// What a run to completion left: `started` false when the function and
// arguments gave no interpreter (`error` then says why), else the run's
// Status and error name.
struct ScriptCompletion {
  bool started = false;
  uint8_t status = kScriptRunning;
  const char* error = nullptr;
};

// Runs a function to completion (budget kScriptCompletionBudget, no wait
// target) with the given context (null: none) on an interpreter that the
// call attaches and releases again, as a new interpreter and its deletion
// would (the same stack handle taken and given back, the arguments pushed
// and destroyed alike). Interpreters for such runs are kept, one per
// nesting level (a native may run another script), so a short script
// called again and again pays for no construction, destruction or
// persistent-object bookkeeping. A kept interpreter stays parked on the
// compiled block it last ran (the block's prepared form referenced, its
// short stack inside it, no handle held and nothing on the stack), so
// running that block again at that level sets up only the stack, its
// handle and the arguments; forgetting the block, or the block's form being
// made again, drops the parked form.
ScriptCompletion RunScriptToCompletion(const uint8_t* function, const ScriptArg* args, uint32_t count,
                                       const char* context = nullptr);

// As RunScriptToCompletion, for a function whose return slot is a
// reference to an int (a decision script's result, as a native runs it):
// the run gives that slot a reference to an int cell of its own, set to 0,
// and *result receives the cell's value after the run however it ended (0
// when the run did not start). `args` are the parameters after the return
// slot. The cell is a 4-byte stack under an asynchronous handle taken just
// before the run's stack handle and given back just after it, as a cell
// object a native made for the run would be; the reference resolves like
// one into any interpreter's stack.
ScriptCompletion RunScriptToCompletion(const uint8_t* function, const ScriptArg* args, uint32_t count,
                                       const char* context, int32_t* result);

// As RunScriptToCompletion with a result cell and ScriptArg::Int(ints[i])
// for each parameter (null `ints` with a count of 0): the same run, the
// same errors and handles, for the callers whose arguments are all ints
// (the computer player's decision scripts), which then build no argument
// list of kinds.
ScriptCompletion RunIntScriptToCompletion(const uint8_t* function, const int32_t* ints, uint32_t count,
                                          const char* context, int32_t* result);

// As RunScriptToCompletion; returns the construction error, else null
// whatever the Status.
const char* RunCodeToCompletion(const uint8_t* function, std::initializer_list<ScriptArg> args);
const char* RunCodeToCompletion(const uint8_t* function, const ScriptArg* args, uint32_t count);

// The first line of a script text when it is a "//" comment (without the
// slashes), else the empty text.
std::string GetScriptDescription(const char* source);
