// The script language's basic value types (int, float, bool, point, rect,
// pstr, str), its operator grammar, the implicit conversions between the
// basic types, the constant constructors and reference functions the
// compiler emits, and the built-in native functions.
//
// RegisterBuiltins is the first registration routine of the host. The ids of
// the built-in functions follow from the order of DM_SCRIPT_BUILTINS below,
// which is the one list of their names, ids and signatures; saved bytecode
// refers to these ids, so entries are never reordered.
#pragma once

#include <cstdint>

#include "script/script_host.h"

// Type tokens of the table.
#define DM_BT_VOID kScriptVoid
#define DM_BT_INT kScriptInt
#define DM_BT_FLOAT kScriptFloat
#define DM_BT_BOOL kScriptBool
#define DM_BT_POINT kScriptPoint
#define DM_BT_RECT kScriptRect
#define DM_BT_PSTR kScriptPstr
#define DM_BT_STR kScriptStr
#define DM_BT_REF(t) static_cast<uint16_t>((t) | kScriptRefFlag)

// F(handler, name, result, parameters...): a native function;
// L(handler, name, state size, result, parameters...): a latent native;
// C(handler, from, to, cost): an implicit conversion.
// clang-format off
#define DM_SCRIPT_BUILTINS(F, L, C)                                                       \
  L(Sleep, "Sleep", 0, DM_BT_VOID, DM_BT_INT)                                             \
  F(KillScript, "KillScript", DM_BT_VOID)                                                 \
  C(IntToFloat, DM_BT_INT, DM_BT_FLOAT, 30)                                               \
  F(IntAddAssign, "+=", DM_BT_INT, DM_BT_REF(DM_BT_INT), DM_BT_INT)                       \
  F(IntSubAssign, "-=", DM_BT_INT, DM_BT_REF(DM_BT_INT), DM_BT_INT)                       \
  F(IntAdd, "+", DM_BT_INT, DM_BT_INT, DM_BT_INT)                                         \
  F(IntSub, "-", DM_BT_INT, DM_BT_INT, DM_BT_INT)                                         \
  F(IntNeg, "-", DM_BT_INT, DM_BT_INT)                                                    \
  F(IntAssign, "=", DM_BT_VOID, DM_BT_REF(DM_BT_INT), DM_BT_INT)                          \
  F(IntMul, "*", DM_BT_INT, DM_BT_INT, DM_BT_INT)                                         \
  F(IntDiv, "/", DM_BT_INT, DM_BT_INT, DM_BT_INT)                                         \
  F(IntMod, "%", DM_BT_INT, DM_BT_INT, DM_BT_INT)                                         \
  F(IntEq, "==", DM_BT_BOOL, DM_BT_INT, DM_BT_INT)                                        \
  F(IntNe, "!=", DM_BT_BOOL, DM_BT_INT, DM_BT_INT)                                        \
  F(IntLt, "<", DM_BT_BOOL, DM_BT_INT, DM_BT_INT)                                         \
  F(IntGt, ">", DM_BT_BOOL, DM_BT_INT, DM_BT_INT)                                         \
  F(IntLe, "<=", DM_BT_BOOL, DM_BT_INT, DM_BT_INT)                                        \
  F(IntGe, ">=", DM_BT_BOOL, DM_BT_INT, DM_BT_INT)                                        \
  F(IntAbs, "abs", DM_BT_INT, DM_BT_INT)                                                  \
  F(IntWrite, "Write", DM_BT_VOID, DM_BT_INT)                                             \
  F(FloatAdd, "+", DM_BT_FLOAT, DM_BT_FLOAT, DM_BT_FLOAT)                                 \
  F(FloatSub, "-", DM_BT_FLOAT, DM_BT_FLOAT, DM_BT_FLOAT)                                 \
  F(FloatNeg, "-", DM_BT_FLOAT, DM_BT_FLOAT)                                              \
  F(FloatAssign, "=", DM_BT_VOID, DM_BT_REF(DM_BT_FLOAT), DM_BT_FLOAT)                    \
  F(FloatMul, "*", DM_BT_FLOAT, DM_BT_FLOAT, DM_BT_FLOAT)                                 \
  F(FloatDiv, "/", DM_BT_FLOAT, DM_BT_FLOAT, DM_BT_FLOAT)                                 \
  F(FloatEq, "==", DM_BT_BOOL, DM_BT_FLOAT, DM_BT_FLOAT)                                  \
  F(FloatNe, "!=", DM_BT_BOOL, DM_BT_FLOAT, DM_BT_FLOAT)                                  \
  F(FloatLt, "<", DM_BT_BOOL, DM_BT_FLOAT, DM_BT_FLOAT)                                   \
  F(FloatGt, ">", DM_BT_BOOL, DM_BT_FLOAT, DM_BT_FLOAT)                                   \
  F(FloatSqrt, "sqrt", DM_BT_FLOAT, DM_BT_FLOAT)                                          \
  F(FloatInt, "Int", DM_BT_INT, DM_BT_FLOAT)                                              \
  F(FloatWrite, "Write", DM_BT_VOID, DM_BT_FLOAT)                                         \
  C(BoolToPstr, DM_BT_BOOL, DM_BT_PSTR, 50)                                               \
  C(BoolToInt, DM_BT_BOOL, DM_BT_INT, 15)                                                 \
  C(IntToStr, DM_BT_INT, DM_BT_STR, 50)                                                   \
  F(BoolAssign, "=", DM_BT_VOID, DM_BT_REF(DM_BT_BOOL), DM_BT_BOOL)                       \
  F(BoolNot, "!", DM_BT_BOOL, DM_BT_BOOL)                                                 \
  F(BoolAnd, "&&", DM_BT_BOOL, DM_BT_BOOL, DM_BT_BOOL)                                    \
  F(BoolOr, "||", DM_BT_BOOL, DM_BT_BOOL, DM_BT_BOOL)                                     \
  F(BoolXor, "^", DM_BT_BOOL, DM_BT_BOOL, DM_BT_BOOL)                                     \
  C(PstrToStr, DM_BT_PSTR, DM_BT_STR, 15)                                                 \
  F(PstrWrite, "Write", DM_BT_VOID, DM_BT_PSTR)                                           \
  F(StrWrite, "Write", DM_BT_VOID, DM_BT_STR)                                             \
  F(PstrAssign, "=", DM_BT_VOID, DM_BT_REF(DM_BT_PSTR), DM_BT_PSTR)                       \
  F(StrAssign, "=", DM_BT_VOID, DM_BT_REF(DM_BT_STR), DM_BT_STR)                          \
  F(StrCmp, "StrCmp", DM_BT_INT, DM_BT_STR, DM_BT_STR)                                    \
  F(StrCat, "StrCat", DM_BT_VOID, DM_BT_REF(DM_BT_STR), DM_BT_STR)                        \
  F(ParseStr, "ParseStr", DM_BT_STR, DM_BT_STR, DM_BT_REF(DM_BT_STR))                     \
  F(StrAdd, "+", DM_BT_STR, DM_BT_STR, DM_BT_STR)                                         \
  F(FindChrPos, "FindChrPos", DM_BT_INT, DM_BT_STR, DM_BT_INT)                            \
  F(GetChr, "GetChr", DM_BT_INT, DM_BT_STR, DM_BT_INT)                                    \
  F(IsNull, "IsNull", DM_BT_BOOL, DM_BT_STR)                                              \
  F(StrLen, "StrLen", DM_BT_INT, DM_BT_STR)                                               \
  F(StrMid, "StrMid", DM_BT_STR, DM_BT_STR, DM_BT_INT, DM_BT_INT)                         \
  F(Str2Int, "Str2Int", DM_BT_INT, DM_BT_STR)                                             \
  F(StrEq, "==", DM_BT_BOOL, DM_BT_STR, DM_BT_STR)                                        \
  F(StrNe, "!=", DM_BT_BOOL, DM_BT_STR, DM_BT_STR)                                        \
  F(MakePoint, "Point", DM_BT_POINT, DM_BT_INT, DM_BT_INT)                                \
  F(PointXRef, "point::x", DM_BT_REF(DM_BT_INT), DM_BT_REF(DM_BT_POINT))                  \
  F(PointYRef, "point::y", DM_BT_REF(DM_BT_INT), DM_BT_REF(DM_BT_POINT))                  \
  F(PointX, "point::x", DM_BT_INT, DM_BT_POINT)                                           \
  F(PointY, "point::y", DM_BT_INT, DM_BT_POINT)                                           \
  F(PointSet, "point::Set", DM_BT_POINT, DM_BT_REF(DM_BT_POINT), DM_BT_INT, DM_BT_INT)    \
  F(PointSetLen, "point::SetLen", DM_BT_VOID, DM_BT_REF(DM_BT_POINT), DM_BT_INT)          \
  F(PointLen, "point::Len", DM_BT_INT, DM_BT_POINT)                                       \
  F(PointRot, "point::Rot", DM_BT_VOID, DM_BT_REF(DM_BT_POINT), DM_BT_INT)                \
  F(PointInRect, "point::InRect", DM_BT_BOOL, DM_BT_POINT, DM_BT_RECT)                    \
  F(PointIntoRect, "point::IntoRect", DM_BT_VOID, DM_BT_REF(DM_BT_POINT), DM_BT_RECT)     \
  F(PointDistM, "point::Dist", DM_BT_INT, DM_BT_POINT, DM_BT_POINT)                       \
  F(PointAdd, "+", DM_BT_POINT, DM_BT_POINT, DM_BT_POINT)                                 \
  F(PointSub, "-", DM_BT_POINT, DM_BT_POINT, DM_BT_POINT)                                 \
  F(PointMul, "*", DM_BT_POINT, DM_BT_POINT, DM_BT_INT)                                   \
  F(PointDiv, "/", DM_BT_POINT, DM_BT_POINT, DM_BT_INT)                                   \
  F(PointDist, "Dist", DM_BT_INT, DM_BT_POINT, DM_BT_POINT)                               \
  F(PointAssign, "=", DM_BT_VOID, DM_BT_REF(DM_BT_POINT), DM_BT_POINT)                    \
  F(PointEq, "==", DM_BT_BOOL, DM_BT_POINT, DM_BT_POINT)                                  \
  F(PointNe, "!=", DM_BT_BOOL, DM_BT_POINT, DM_BT_POINT)                                  \
  F(RectLeft, "rect::left", DM_BT_INT, DM_BT_RECT)                                        \
  F(RectTop, "rect::top", DM_BT_INT, DM_BT_RECT)                                          \
  F(RectRight, "rect::right", DM_BT_INT, DM_BT_RECT)                                      \
  F(RectBottom, "rect::bottom", DM_BT_INT, DM_BT_RECT)                                    \
  F(RectWidth, "rect::width", DM_BT_INT, DM_BT_RECT)                                      \
  F(RectHeight, "rect::height", DM_BT_INT, DM_BT_RECT)                                    \
  F(RectLeftRef, "rect::left", DM_BT_REF(DM_BT_INT), DM_BT_REF(DM_BT_RECT))               \
  F(RectTopRef, "rect::top", DM_BT_REF(DM_BT_INT), DM_BT_REF(DM_BT_RECT))                 \
  F(RectRightRef, "rect::right", DM_BT_REF(DM_BT_INT), DM_BT_REF(DM_BT_RECT))             \
  F(RectBottomRef, "rect::bottom", DM_BT_REF(DM_BT_INT), DM_BT_REF(DM_BT_RECT))           \
  F(RectSet, "rect::Set", DM_BT_VOID, DM_BT_REF(DM_BT_RECT), DM_BT_INT, DM_BT_INT,        \
    DM_BT_INT, DM_BT_INT)                                                                 \
  F(RectCenter, "rect::Center", DM_BT_POINT, DM_BT_RECT)                                  \
  F(IntersectRects, "IntersectRects", DM_BT_RECT, DM_BT_RECT, DM_BT_RECT)                 \
  F(AddRects, "AddRects", DM_BT_RECT, DM_BT_RECT, DM_BT_RECT)                             \
  F(RectAssign, "=", DM_BT_VOID, DM_BT_REF(DM_BT_RECT), DM_BT_RECT)                       \
  F(RectEq, "==", DM_BT_BOOL, DM_BT_RECT, DM_BT_RECT)                                     \
  F(RectNe, "!=", DM_BT_BOOL, DM_BT_RECT, DM_BT_RECT)                                     \
  F(DumpStack, "DumpStack", DM_BT_VOID)                                                   \
  F(DumpCode, "DumpCode", DM_BT_VOID, DM_BT_INT)
// clang-format on

// The ids the host gives the built-ins: ptr() and ~ptr(), then int(),
// float(), str() and bool(), then the table above in order.
enum ScriptBuiltinId : uint16_t {
  kBuiltinPtr = kScriptFirstFunctionId,
  kBuiltinUnptr,
  kBuiltinConsInt,
  kBuiltinConsFloat,
  kBuiltinConsStr,
  kBuiltinConsBool,
#define DM_BUILTIN_ID(handler, ...) kBuiltin##handler,
  DM_SCRIPT_BUILTINS(DM_BUILTIN_ID, DM_BUILTIN_ID, DM_BUILTIN_ID)
#undef DM_BUILTIN_ID
  kBuiltinEnd,
};

// Registers the built-ins above; on a failure the host's error is set.
int32_t RegisterBuiltins(ScriptHost* host);

// Shared handlers of 6-byte reference values, for the object types of other
// subsystems: default-construct pushes the null reference, ptr() copies one,
// ~ptr() drops one.
int32_t ScriptRefDefault(ScriptStack* stack, const uint8_t* arg);
int32_t ScriptRefCopy(ScriptStack* stack, const uint8_t* arg);
int32_t ScriptRefDestroy(ScriptStack* stack, const uint8_t* arg);

// The length of the vector (dx, dy) as the point functions give it: the
// integer square root of dx * dx + dy * dy, the sum saturated to 32 bits.
int32_t ScriptPointLength(int64_t dx, int64_t dy);

// The bytes a default constructor pushes when it pushes only zero bytes
// (the defaults of int, bool, float, point and rect), else 0.
uint32_t ScriptZeroDefaultSize(int32_t (*fn)(ScriptStack*, const uint8_t*));

// Whether a handler only drops the bytes of the value on top (the destroy
// handlers of values that own nothing): resetting an interpreter need not
// call it.
bool IsScriptDropHandler(int32_t (*fn)(ScriptStack*, const uint8_t*));
