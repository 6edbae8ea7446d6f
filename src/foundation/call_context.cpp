/*
 * Keeps one text that grows by appending and shrinks by cutting back to a remembered length. The
 * first trace built becomes g_trace. A scope takes that pointer on entry, links itself as
 * innermost and appends its label, then undoes both on exit, so scopes have to close in the
 * reverse order of opening.
 */
#include "foundation/call_context.h"

#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"

DM_DEFINE_CLASS(CCallTrace)

namespace {

const char kStartText[] = "BrkMain ";
CCallTrace* g_trace = nullptr;

}  // namespace

CCallTrace::CCallTrace(uint32_t capacity) {
  CMemAllocator* heap = CMemAllocator::Get();
  // The start text with its zero takes 9 bytes, so a smaller request is raised to 9.
  if (capacity < sizeof kStartText) capacity = sizeof kStartText;
  m_text = static_cast<char*>(heap->Alloc(capacity));
  m_scratch = static_cast<char*>(heap->Alloc(kScratchSize));
  if (m_text) {
    m_capacity = capacity;
    StrCopy(m_text, kStartText);
    m_length = sizeof kStartText - 1;
  }
  if (!g_trace) g_trace = this;
}

CCallTrace::~CCallTrace() {
  if (g_trace == this) g_trace = nullptr;
  CMemAllocator::Get()->Free(m_text);
  CMemAllocator::Get()->Free(m_scratch);
}

const char* CCallTrace::PrintfV(const char* fmt, const FmtArg* args, uint32_t count) {
  if (!m_scratch) return ERR_ALLOCFAIL;
  FormatCompactV(m_scratch, kScratchSize, fmt, args, count);
  return Append(m_scratch);
}

const char* CCallTrace::Append(const char* text) {
  if (!m_text) return ERR_ALLOCFAIL;
  if (!text) return nullptr;
  uint32_t add = StrLength(text);
  uint64_t need = static_cast<uint64_t>(m_length) + add + 1;
  if (need > m_capacity) {
    // Doubling in 64 bits cannot wrap before the limit is tested. With capacity 16, length 8 and
    // 100 characters to add, need is 109 and the steps are 32, 64, 128.
    uint64_t capacity = m_capacity;
    while (capacity < need) capacity *= 2;
    if (capacity > kMaxCapacity) return ERR_ALLOCFAIL;
    char* grown =
        static_cast<char*>(CMemAllocator::Get()->Realloc(m_text, static_cast<uint32_t>(capacity)));
    if (!grown) return ERR_ALLOCFAIL;
    m_text = grown;
    m_capacity = static_cast<uint32_t>(capacity);
  }
  // The extra byte is the terminating zero, which m_length does not count.
  MemCopy(m_text + m_length, text, add + 1);
  m_length += add;
  return nullptr;
}

void CCallTrace::CutBack(uint32_t length) {
  if (!m_text || length > m_length) return;
  m_length = length;
  m_text[length] = 0;
}

CCallTrace* GetCallTrace() { return g_trace; }

const char* CallContextText() { return g_trace ? g_trace->GetText() : nullptr; }

CallContextScope::CallContextScope(const char* label) : m_trace(g_trace) {
  if (!m_trace) return;
  m_previous = m_trace->m_innermost;
  // Taken before the label is appended, so the exit also removes whatever was appended inside the
  // scope.
  m_length = m_trace->m_length;
  m_trace->m_innermost = this;
  m_trace->Printf(" :: %s ", label);
}

CallContextScope::~CallContextScope() {
  // A trace deleted (or replaced) while the scope was open is not touched.
  if (!m_trace || m_trace != g_trace) return;
  m_trace->m_innermost = m_previous;
  m_trace->CutBack(m_length);
}
