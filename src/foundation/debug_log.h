// Debug logs: small diagnostic text files that a game object keeps for itself
// (a hero's log named after its id and name), apart from the program's log.
//
// Messages are printf-formatted (format.h, typed arguments), indented by two
// blanks per open section, and appended to the file at once so that the file
// survives a crash. Sections are opened and closed by CDebugLogSection
// guards; a section inside which another section closed ends with "}" on a
// line of its own. A log writes nothing until its owner enables it.
// Main thread (the owner's thread) only.
#pragma once

#include <cstdint>

#include "foundation/format.h"
#include "foundation/object.h"

// The formatting and section logic; where the text goes is the subclass's.
class CDebugLogBase : public CObject {
  DM_DECLARE_CLASS(CDebugLogBase, CObject)

 public:
  // One message, indent included, holds at most kTextSize - 1 bytes; longer
  // messages are cut.
  static constexpr uint32_t kTextSize = 1024;

  CDebugLogBase() = default;
  ~CDebugLogBase() override = default;
  CDebugLogBase(const CDebugLogBase&) = delete;
  CDebugLogBase& operator=(const CDebugLogBase&) = delete;

  // Deletes the log's file.
  virtual void RemoveFile() = 0;
  // Appends the text unchanged; nothing for null.
  virtual void WriteText(const char* text) = 0;

  // When enabled: the message after two blanks per level (none at level 0
  // or below), passed to WriteText. Messages supply their own line ends.
  template <class... Args>
  void Printf(const char* fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
      PrintfV(fmt, nullptr, 0);
    } else {
      const FmtArg list[] = {FmtArg(args)...};
      PrintfV(fmt, list, sizeof...(Args));
    }
  }
  void PrintfV(const char* fmt, const FmtArg* args, uint32_t count);

  // Raises the level and clears the pending brace.
  void EnterSection();
  // Writes "}\n" when a brace is pending, lowers the level, writes the
  // mismatch line when it fell below 0, and answers the new pending brace
  // (set while the level is still above 0).
  bool LeaveSection();

  void Enable(bool on) { m_enabled = on ? 1 : 0; }
  bool IsEnabled() const { return m_enabled != 0; }
  int32_t Level() const { return m_level; }

 private:
  uint8_t m_enabled = 0;
  int32_t m_level = 0;
  uint8_t m_bracePending = 0;
};

// The log kept in a text file.
class CDebugLog : public CDebugLogBase {
  DM_DECLARE_CLASS(CDebugLog, CDebugLogBase)

 public:
  static constexpr uint32_t kMaxName = 256;

  // Stores the name ('\' separators become '/'); the file is neither created
  // nor emptied here. A name longer than kMaxName characters leaves the log
  // without a file: it then writes nothing.
  explicit CDebugLog(const char* fileName);
  ~CDebugLog() override = default;

  void RemoveFile() override;
  // Opens the file for appending, writes the text and closes it; a file that
  // cannot be opened loses the text.
  void WriteText(const char* text) override;

  const char* FileName() const { return m_fileName; }

 private:
  char m_fileName[kMaxName + 1];
};

// Scope guard of a section: EnterSection on construction, LeaveSection on
// destruction.
class CDebugLogSection {
 public:
  explicit CDebugLogSection(CDebugLogBase* log) : m_log(log) { m_log->EnterSection(); }
  ~CDebugLogSection() { m_log->LeaveSection(); }
  CDebugLogSection(const CDebugLogSection&) = delete;
  CDebugLogSection& operator=(const CDebugLogSection&) = delete;

 private:
  CDebugLogBase* m_log;
};
