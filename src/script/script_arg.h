// A typed argument for starting a script from native code. The interpreter
// checks each one against the script's parameter type before it pushes it:
// int takes kInt, float kFloat, bool kBool, point kPoint, rect kRect; pstr and
// str (types with a to-stack accessor) take kText; a by-reference parameter
// takes kRef; any other type takes kBytes of exactly its size, a kRef when
// it is 6 bytes (object types) or a kInt when it is 4.
#pragma once

#include <cstdint>

#include "script/script_stack.h"

struct ScriptArg {
  enum Kind : uint8_t { kInt, kFloat, kBool, kPoint, kRect, kText, kRef, kBytes };

  static ScriptArg Int(int32_t v) {
    ScriptArg a(kInt);
    a.i = v;
    return a;
  }
  static ScriptArg Float(double v) {
    ScriptArg a(kFloat);
    a.f = v;
    return a;
  }
  static ScriptArg Bool(bool v) {
    ScriptArg a(kBool);
    a.b = v;
    return a;
  }
  static ScriptArg Point(int32_t x, int32_t y) {
    ScriptArg a(kPoint);
    a.point = ScriptPoint{x, y};
    return a;
  }
  static ScriptArg Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    ScriptArg a(kRect);
    a.rect = ScriptRect{l, t, r, b};
    return a;
  }
  static ScriptArg Text(const char* s) {
    ScriptArg a(kText);
    a.text = s;
    return a;
  }
  static ScriptArg Ref(ScriptRef r) {
    ScriptArg a(kRef);
    a.ref = r;
    return a;
  }
  static ScriptArg Bytes(const void* data, uint32_t size) {
    ScriptArg a(kBytes);
    a.bytes.data = data;
    a.bytes.size = size;
    return a;
  }

  Kind kind;
  union {
    int32_t i;
    double f;
    bool b;
    ScriptPoint point;
    ScriptRect rect;
    const char* text;
    ScriptRef ref;
    struct {
      const void* data;
      uint32_t size;
    } bytes;
  };

 private:
  explicit ScriptArg(Kind k) : kind(k), rect() {}
};
