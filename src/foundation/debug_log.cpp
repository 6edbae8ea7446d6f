// Debug logs. The base class formats and indents; CDebugLog appends each
// message to its file through the C library, opening and closing the file
// every time so that nothing is lost when the program dies.
#include "foundation/debug_log.h"

#include <cstdio>

#include "foundation/mem_str.h"

DM_DEFINE_CLASS(CDebugLogBase)
DM_DEFINE_CLASS(CDebugLog)

void CDebugLogBase::PrintfV(const char* fmt, const FmtArg* args, uint32_t count) {
  if (!m_enabled || !fmt) return;
  char text[kTextSize];
  uint32_t indent = m_level > 0 ? static_cast<uint32_t>(m_level) * 2 : 0;
  if (indent > kTextSize - 1) indent = kTextSize - 1;
  MemFill(text, ' ', indent);
  FormatV(text + indent, kTextSize - indent, fmt, args, count);
  WriteText(text);
}

void CDebugLogBase::EnterSection() {
  ++m_level;
  m_bracePending = 0;
}

bool CDebugLogBase::LeaveSection() {
  if (m_bracePending) Printf("}\n");
  --m_level;
  if (m_level < 0) Printf("** error-debug_log : section sequence mismatch! **\n");
  m_bracePending = m_level > 0 ? 1 : 0;
  return m_bracePending != 0;
}

CDebugLog::CDebugLog(const char* fileName) {
  m_fileName[0] = 0;
  if (!fileName || StrLength(fileName) > kMaxName) return;
  uint32_t i = 0;
  for (; fileName[i]; ++i) m_fileName[i] = fileName[i] == '\\' ? '/' : fileName[i];
  m_fileName[i] = 0;
}

void CDebugLog::RemoveFile() {
  if (m_fileName[0]) std::remove(m_fileName);
}

void CDebugLog::WriteText(const char* text) {
  if (!text || !m_fileName[0]) return;
  std::FILE* file = std::fopen(m_fileName, "a");
  if (!file) return;
  std::fputs(text, file);
  std::fclose(file);
}
