/*
 * Runs a compiled block once in a fresh interpreter and returns its results as text, with the
 * conversions between text and script values that this needs. RunScriptForResults reads the
 * block's header, lays out the arguments, runs the block and reads each result through ReadOut,
 * which hands types without a text conversion of their own to FormatScriptValue. Whatever the
 * script refers to by reference lives on the stack of a second interpreter, the holder, which has
 * to outlive the run. The host's type records decide the size and form of a value throughout.
 */
#include "script/compiled_script_run.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/object.h"
#include "script/bytecode.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"

namespace {

// Source bytes for DefaultScriptArg, which hands out a pointer to them; they must stay zero.
uint8_t g_zeros[256];

}  // namespace

ScriptArg DefaultScriptArg(const ScriptHost& host, uint16_t type) {
  const uint16_t id = type & kScriptTypeMask;
  const ScriptTypeRecord* t = host.Type(id);
  // Tested before the id and the size: a type that converts from text takes a text argument
  // whatever its size.
  if (t && t->toStack) return ScriptArg::Text("");
  switch (id) {
    case kScriptFloat: return ScriptArg::Float(0);
    case kScriptBool: return ScriptArg::Bool(false);
    case kScriptPoint: return ScriptArg::Point(0, 0);
    case kScriptRect: return ScriptArg::Rect(0, 0, 0, 0);
    default: break;
  }
  const uint32_t size = host.ValueSize(id);
  if (size == 6) return ScriptArg::Ref(ScriptRef());
  if (size == 4) return ScriptArg::Int(0);
  // A type larger than the zero buffer gets length 0, so that nothing is read past the buffer's
  // end.
  return ScriptArg::Bytes(g_zeros, size <= sizeof g_zeros ? size : 0);
}

namespace {

// The value of argument-area entry `index` of an interpreter as text.
std::string ReadOut(const ScriptHost& host, ScriptInterpreter& in, uint32_t index, uint16_t type) {
  const ScriptTypeRecord* t = host.Type(type);
  std::string text;
  if (t && t->fromStack) return in.GetOutParam(index, &text) ? std::string("?") : text;
  std::vector<uint8_t> bytes(host.ValueSize(type));
  if (in.GetOutParam(index, bytes.data(), static_cast<uint32_t>(bytes.size()))) return "?";
  return FormatScriptValue(host, type, bytes.data());
}

// Reads exactly `count` integers separated by commas: "3, -4" with count 2 gives 3 and -4, while
// "3" or "3,4,5" fails. Base 0 also accepts 0x and leading-zero octal forms. On failure `out` may
// already be partly written.
bool ParseInts(const std::string& text, int32_t* out, int count) {
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 0);
    // The range spans signed and unsigned 32-bit values, so both -1 and 0xFFFFFFFF are accepted
    // and store the same bits.
    if (end == p || v < INT32_MIN || v > UINT32_MAX) return false;
    out[i] = static_cast<int32_t>(static_cast<uint32_t>(v));
    p = end;
    while (*p == ' ') ++p;
    if (i + 1 < count) {
      if (*p != ',') return false;
      ++p;
    }
  }
  return *p == 0;
}

}  // namespace

const char* ScriptArgFromText(const ScriptHost& host, uint16_t type, const std::string& text, ScriptArg* arg) {
  const uint16_t id = type & kScriptTypeMask;
  const ScriptTypeRecord* t = host.Type(id);
  if (!t) return ERR_BADPARAMS;
  if (t->toStack) {
    *arg = ScriptArg::Text(text.c_str());
    return nullptr;
  }
  int32_t v[4];
  switch (id) {
    case kScriptFloat: {
      char* end = nullptr;
      const double d = std::strtod(text.c_str(), &end);
      // For an empty text strtod stops at the terminator, which would look like a complete number,
      // hence the separate test.
      if (text.empty() || *end) return ERR_BADPARAMS;
      *arg = ScriptArg::Float(d);
      return nullptr;
    }
    case kScriptBool:
      if (text != "true" && text != "false" && text != "1" && text != "0") return ERR_BADPARAMS;
      *arg = ScriptArg::Bool(text == "true" || text == "1");
      return nullptr;
    case kScriptPoint:
      if (!ParseInts(text, v, 2)) return ERR_BADPARAMS;
      *arg = ScriptArg::Point(v[0], v[1]);
      return nullptr;
    case kScriptRect:
      if (!ParseInts(text, v, 4)) return ERR_BADPARAMS;
      *arg = ScriptArg::Rect(v[0], v[1], v[2], v[3]);
      return nullptr;
    default:
      break;
  }
  // Any other four-byte type is given as its plain number.
  if (id == kScriptInt || t->size == 4) {
    if (!ParseInts(text, v, 1)) return ERR_BADPARAMS;
    *arg = ScriptArg::Int(v[0]);
    return nullptr;
  }
  // No live reference can be written as text; a six-byte type accepts only "null".
  if (t->size == 6 && text == "null") {
    *arg = ScriptArg::Ref(ScriptRef());
    return nullptr;
  }
  return ERR_BADPARAMS;
}

std::string FormatScriptValue(const ScriptHost& host, uint16_t type, const uint8_t* value) {
  char text[128];
  const uint16_t id = type & kScriptTypeMask;
  const uint32_t size = host.ValueSize(type);
  auto i32 = [value](int k) { return static_cast<int32_t>(GetLE32(value + 4 * k)); };
  // Comes first because a by-reference value holds a handle and an offset, whatever type it refers
  // to.
  if (type & kScriptRefFlag) {
    const ScriptRef r = LoadRef(value);
    std::snprintf(text, sizeof text, "ref(%u, %d)", r.handle, r.offset);
  } else if (id == kScriptInt) {
    std::snprintf(text, sizeof text, "%d", i32(0));
  } else if (id == kScriptFloat) {
    // to_chars writes the shortest digits that read back to the same double and adds no
    // terminator, so one byte is kept free for it.
    auto res = std::to_chars(text, text + sizeof text - 1, LoadDouble(value));
    *res.ptr = 0;
  } else if (id == kScriptBool) {
    return value[0] ? "true" : "false";
  } else if (id == kScriptPoint) {
    std::snprintf(text, sizeof text, "(%d, %d)", i32(0), i32(1));
  } else if (id == kScriptRect) {
    std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", i32(0), i32(1), i32(2), i32(3));
  } else if (size == 6) {
    const ScriptRef r = LoadRef(value);
    std::snprintf(text, sizeof text, "ref(%u, %d)", r.handle, r.offset);
  } else if (size == 4) {
    std::snprintf(text, sizeof text, "%d", i32(0));
  } else {
    // Other types are shown as two hex digits per byte, so the bytes 1 and 255 give "01ff" and a
    // size of 0 gives an empty text.
    std::string hex;
    for (uint32_t i = 0; i < size; ++i) {
      std::snprintf(text, sizeof text, "%02x", value[i]);
      hex += text;
    }
    return hex;
  }
  return text;
}

// `args` has one value per parameter and none for the return slot. A null answer means that the
// script was started; how it ended is in result->status and result->error.
const char* RunScriptForResults(const uint8_t* block, const std::vector<ScriptArg>& args, ScriptRunResult* result) {
  ScriptHost* host = GetScriptHost();
  ScriptCodeHeader h;
  if (!block || !ReadScriptHeader(block, &h) || h.paramCount > kScriptMaxParams) return ERR_INVALIDFORMAT;
  if (args.size() != h.paramCount) return ERR_BADPARAMS;
  *result = ScriptRunResult();

  // The places that references of the script point to: the ordinary return
  // slot first, then each by-reference parameter.
  const bool refReturn = (h.returnType & kScriptTypeMask) && (h.returnType & kScriptRefFlag);
  ScriptCodeHeader holderHeader;
  std::vector<ScriptArg> holderArgs;
  std::vector<int32_t> offsets;
  // Appends one place to the holder's argument area and records where it starts. A by-reference
  // int return followed by a by-reference rect gets offsets 0 and 4, and argSize ends at 20.
  auto addPlace = [&](uint16_t type, const ScriptArg& initial) {
    offsets.push_back(holderHeader.argSize);
    holderHeader.params[holderHeader.paramCount++] = static_cast<uint16_t>((type & kScriptTypeMask) | kScriptOutFlag);
    holderHeader.argSize += static_cast<int32_t>(host->ValueSize(type & kScriptTypeMask));
    holderArgs.push_back(initial);
  };
  if (refReturn) addPlace(h.returnType, DefaultScriptArg(*host, h.returnType));
  for (uint16_t i = 0; i < h.paramCount; ++i) {
    if (h.params[i] & kScriptRefFlag) addPlace(h.params[i], args[i]);
  }
  // Declared before the holder and the main interpreter, so that the block outlives the holder and
  // the holder outlives the references into its stack.
  std::vector<uint8_t> holderBlock;
  std::unique_ptr<ScriptInterpreter> holder;
  if (holderHeader.paramCount) {
    holderHeader.stackSize = holderHeader.argSize;
    // The holder's code is a single OP_END and is never run: constructing the interpreter is
    // enough to put the initial values on its stack.
    holderHeader.codeSize = 1;
    holderBlock.assign(kScriptHeaderSize + 1, 0);
    WriteScriptHeader(holderBlock.data(), holderHeader);
    holderBlock[kScriptHeaderSize] = OP_END;
    holder = std::make_unique<ScriptInterpreter>(holderBlock.data(), holderArgs.data(),
                                                 static_cast<uint32_t>(holderArgs.size()), host);
    if (holder->GetError()) return holder->GetError();
  }
  std::vector<ScriptArg> mainArgs;
  uint32_t place = 0;
  // Takes the offsets in the order addPlace made them, the return first and then the parameters.
  // Both passes must keep that order, or a reference would point to another value's place.
  auto placeRef = [&] {
    return ScriptArg::Ref(ScriptRef{holder->GetStackHandle(), offsets[place++]});
  };
  // A void script has no return slot, so its first argument is its first parameter.
  if (h.returnType & kScriptTypeMask) mainArgs.push_back(refReturn ? placeRef() : DefaultScriptArg(*host, h.returnType));
  for (uint16_t i = 0; i < h.paramCount; ++i) mainArgs.push_back((h.params[i] & kScriptRefFlag) ? placeRef() : args[i]);

  ScriptInterpreter in(block, mainArgs.data(), static_cast<uint32_t>(mainArgs.size()), host);
  if (in.GetError()) return in.GetError();
  in.RunInterpreter(kScriptCompletionBudget, nullptr);
  result->status = in.GetStatus();
  result->error = in.GetError();
  if (refReturn) {
    // The main interpreter's entry 0 holds only the reference; the value is in the holder. It is
    // entry 1 there because entry 0 stands for the return and the return's place was added as the
    // first parameter.
    result->values.push_back(ReadOut(*host, *holder, 1, h.returnType & kScriptTypeMask));
  } else if (h.returnType & kScriptTypeMask) {
    result->values.push_back(ReadOut(*host, in, 0, h.returnType & kScriptTypeMask));
  }
  for (uint16_t i = 0; i < h.paramCount; ++i) {
    // Parameters count from entry 1 even when the script returns void. Values follow in parameter
    // order after the return value.
    if (h.params[i] & kScriptOutFlag) result->values.push_back(ReadOut(*host, in, i + 1u, h.params[i]));
  }
  return nullptr;
}

// Writes the form that signature lines use, such as "int OUT, int x". A by-reference parameter
// gets "*" and no OUT even when its out mark is set, and a type the host does not know is written
// as "void".
std::string FormatScriptSignature(const ScriptHost& host, const ScriptSignature& signature) {
  auto name = [&host](uint16_t type) {
    const ScriptTypeRecord* t = host.Type(type & kScriptTypeMask);
    return std::string(t ? t->name : "void");
  };
  std::string text = signature.returnType ? name(signature.returnType) : "void";
  if (signature.returnType && signature.returnOut) text += " OUT";
  for (uint16_t i = 0; i < signature.paramCount && i < kScriptMaxParams; ++i) {
    const ScriptSignatureParam& p = signature.params[i];
    text += ", " + name(p.type);
    if (p.type & kScriptRefFlag) {
      text += "*";
    } else if (p.out) {
      text += " OUT";
    }
    text += " ";
    text += p.name;
  }
  return text;
}
