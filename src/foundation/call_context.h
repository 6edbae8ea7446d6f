// The call-context trace: one global text that says where the program is.
//
// The application creates one `CCallTrace` at start-up (it becomes the
// global trace, CallContextText) and deletes it at shutdown. The text starts
// as "BrkMain "; an instrumented operation opens a `CallContextScope` with
// its label, which appends " :: <label> " and cuts the text back to its
// previous length when the scope ends. Error lines and the crash report
// print the text. Without a global trace, scopes do nothing.
//
// Printf formats with the small grammar of FormatCompactV (format.h) into a
// kScratchSize scratch (longer results are cut). The text block grows by
// doubling; when it cannot grow, the text is left as it was and the append
// reports "ALLOCFAIL". Main thread only.
#pragma once

#include <cstdint>

#include "foundation/format.h"
#include "foundation/object.h"

class CallContextScope;

class CCallTrace : public CObject {
  DM_DECLARE_CLASS(CCallTrace, CObject)

 public:
  static constexpr uint32_t kScratchSize = 4096;
  static constexpr uint32_t kMaxCapacity = 0x40000000;  // growth stops here

  // Blocks come from CMemAllocator; the first trace created becomes global.
  explicit CCallTrace(uint32_t capacity);
  ~CCallTrace() override;
  CCallTrace(const CCallTrace&) = delete;
  CCallTrace& operator=(const CCallTrace&) = delete;

  template <class... Args>
  const char* Printf(const char* fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
      return PrintfV(fmt, nullptr, 0);
    } else {
      const FmtArg list[] = {FmtArg(args)...};
      return PrintfV(fmt, list, sizeof...(Args));
    }
  }
  const char* PrintfV(const char* fmt, const FmtArg* args, uint32_t count);
  // Appends a text; null or "ALLOCFAIL" (nothing appended).
  const char* Append(const char* text);

  const char* GetText() const { return m_text ? m_text : ""; }
  uint32_t GetLength() const { return m_length; }
  uint32_t GetCapacity() const { return m_capacity; }

 private:
  friend class CallContextScope;
  void CutBack(uint32_t length);

  char* m_text = nullptr;
  char* m_scratch = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_length = 0;
  CallContextScope* m_innermost = nullptr;
};

// The global trace, or null.
CCallTrace* GetCallTrace();
// The global trace's text, or null without a trace (for the crash report).
const char* CallContextText();

// A scope of an instrumented operation, kept on its stack.
class CallContextScope {
 public:
  explicit CallContextScope(const char* label);
  ~CallContextScope();
  CallContextScope(const CallContextScope&) = delete;
  CallContextScope& operator=(const CallContextScope&) = delete;

 private:
  CCallTrace* m_trace;  // the trace entered, or null
  CallContextScope* m_previous = nullptr;
  uint32_t m_length = 0;
};
