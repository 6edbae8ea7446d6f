// Profiler.
//
// Running periods add up into two totals: milliseconds of the platform tick
// and ticks of the fast counter. Their ratio gives the counter's rate, which
// converts section ticks into microseconds when the XML is written. Sections
// keep integer statistics only, so starting and stopping stay cheap.
#include "foundation/profiler.h"

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/format.h"
#include "os/time.h"

DM_DEFINE_CLASS(CProfiler)

CProfiler* g_profiler = nullptr;

namespace {

uint32_t PlatformMilliseconds() { return os::TickCountMs(); }
uint64_t PlatformTicks() { return os::MonotonicNs(); }

CProfiler::MillisecondsFn s_milliseconds = PlatformMilliseconds;
CProfiler::TicksFn s_ticks = PlatformTicks;

template <class... Args>
void AppendFormat(std::string& out, const char* fmt, const Args&... args) {
  char line[1024];
  uint32_t n = Format(line, sizeof line, fmt, args...);
  out.append(line, n);
}

}  // namespace

// One pair of clocks serves all profilers. Change it only while none is running: a period begun on
// one clock and ended on another gives a meaningless difference.
void CProfiler::SetClocks(MillisecondsFn milliseconds, TicksFn ticks) {
  s_milliseconds = milliseconds ? milliseconds : PlatformMilliseconds;
  s_ticks = ticks ? ticks : PlatformTicks;
}

// Room for 16 sections without reallocation, not a limit.
CProfiler::CProfiler() { m_sections.reserve(16); }

void CProfiler::Start() {
  if (m_running) return;
  m_startMs = s_milliseconds();
  m_startStamp = s_ticks();
  m_running = true;
  for (ProfileSection& s : m_sections) {
    // Open sections take the period's own stamp, so the pause since the last Stop is left out of
    // their timing.
    if (s.running) s.startStamp = m_startStamp;
  }
}

void CProfiler::Stop() {
  if (!m_running) return;
  // Sections are completed before the period's end is read, so none comes out longer than the
  // period around it. Their running flag stays set, which is how Start finds them again.
  for (uint32_t i = 0; i < m_sections.size(); ++i) {
    if (m_sections[i].running) StopSection(i);
  }
  m_totalTicks += s_ticks() - m_startStamp;
  // For example, from 0xFFFFFFF0 to 0x10 the unsigned difference is 0x20, or 32 ms.
  m_totalMs += s_milliseconds() - m_startMs;  // the tick wraps; the difference does not
  m_running = false;
}

// Leaves the running flag and the start stamp as they are. A further timing needs a new stamp from
// OpenSection or Start first, or it would count from the old one again.
void CProfiler::StopSection(uint32_t index) {
  if (index >= m_sections.size()) return;
  ProfileSection& s = m_sections[index];
  const uint64_t ticks = s_ticks() - s.startStamp;
  // Two separate tests, because the first timing has to set both: the minimum starts at the
  // largest value and the maximum at 0.
  if (ticks < s.minimum) s.minimum = ticks;
  if (ticks > s.maximum) s.maximum = ticks;
  s.total += ticks;
  ++s.times;
}

uint32_t CProfiler::AddSection(const char* name, const char* attributes) {
  ProfileSection s;
  s.name = name ? name : "";
  s.attributes = attributes ? attributes : "";
  m_sections.push_back(s);
  // Sections are only ever appended, so an index stays valid as long as the profiler lives.
  return static_cast<uint32_t>(m_sections.size() - 1);
}

void CProfiler::OpenSection(uint32_t index) {
  if (index >= m_sections.size()) return;
  m_sections[index].running = true;
  // Opening a section that is already open restarts its timing and drops the time since the last
  // stamp.
  if (m_running) m_sections[index].startStamp = s_ticks();
}

void CProfiler::CloseSection(uint32_t index) {
  if (index >= m_sections.size() || !m_sections[index].running) return;
  // When the profiler is stopped, Stop has already counted this timing; counting again would add
  // the pause.
  if (m_running) StopSection(index);
  m_sections[index].running = false;
}

uint64_t CProfiler::Microseconds(uint64_t ticks) const {
  if (m_totalMs == 0 || m_totalTicks == 0) return 0;
  // Whole ticks per microsecond, rounded down: 6,000,000 ticks in 2000 ms give 3, so 30,000 ticks
  // become 10,000 microseconds.
  const uint64_t ticksPerMicrosecond = m_totalTicks / m_totalMs / 1000;
  if (ticksPerMicrosecond != 0) return ticks / ticksPerMicrosecond;
  // A counter slower than one tick per microsecond: scale by the exact ratio
  // instead of dividing by a rate that rounds to zero.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(ticks) * m_totalMs * 1000u;
  // With 500 ticks in 2000 ms, 250 ticks give 250 * 2000 * 1000 / 500 = 1,000,000 microseconds.
  // The product is formed in 128 bits because it can pass 64.
  return static_cast<uint64_t>(scaled / m_totalTicks);
}

std::string CProfiler::FormatXml() const {
  std::string out;
  out += "<?xml version=\"1.0\"?>\n";
  out += "<?xml-stylesheet type=\"text/xsl\" href=\"profile.xsl\"?>\n";
  out += "<profile>\n<global>\n";
  AppendFormat(out, "<total>%10.2g</total>\n", m_totalMs * 0.001);
  const uint64_t mhz = m_totalMs ? m_totalTicks / (static_cast<uint64_t>(m_totalMs) * 1000u) : 1;
  AppendFormat(out, "<mhz>%I64d</mhz>\n", mhz);
  out += "</global>\n";
  // Without any measured milliseconds there is no rate to convert by, so no section is written.
  for (uint32_t i = 0; m_totalMs && i < m_sections.size(); ++i) {
    const ProfileSection& s = m_sections[i];
    // An untimed section would divide by zero in the average and still holds the starting value as
    // its minimum.
    if (s.times == 0) continue;
    std::string name = s.name;
    XmlEscapeEntities(name);
    const double part = m_totalTicks ? static_cast<double>(s.total) / static_cast<double>(m_totalTicks) : 0.0;
    out += "<section";
    // No space is added in front, so non-empty attributes must bring their own, as in "
    // kind=\"draw\"".
    out += s.attributes;
    AppendFormat(out, " name=\"%s\"  times=\"%d\"", name.c_str(), s.times);
    AppendFormat(out, " min=\"%I64d\" max=\"%I64d\" avg=\"%I64d\" total=\"%I64d\"", Microseconds(s.minimum),
                 Microseconds(s.maximum), Microseconds(s.total / s.times), Microseconds(s.total));
    AppendFormat(out, " part=\"%1.5f\" part_percent=\"%2.2f\"/>\n", part, part * 100.0);
  }
  out += "</profile>\n";
  return out;
}

const char* CProfiler::WriteXml(CFile* file) {
  if (!file) return nullptr;
  const bool wasRunning = m_running;
  // Stopping first brings the current period and open timings into the totals, and keeps the time
  // spent on formatting and writing out of them.
  Stop();
  const std::string text = FormatXml();
  const char* err = file->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
  if (wasRunning) Start();
  return err;
}

void ProfilerCreate() {
  if (!g_profiler) g_profiler = new CProfiler();
}

const char* ProfilerSave(const char* path) {
  if (!g_profiler) return nullptr;
  // Stopped before the file is opened, so WriteXml finds it stopped and does not start it again.
  g_profiler->Stop();
  const char* err = nullptr;
  if (path) {
    err = ERR_FILE;  // stays when no mount serves the path
    CFile* file = FileOpen(path, FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
    if (file) {
      err = g_profiler->WriteXml(file);
      const char* flushErr = file->Flush();
      // The write error comes first; a flush error is reported only when the write succeeded.
      if (!err) err = flushErr;
      delete file;
    }
  }
  delete g_profiler;
  g_profiler = nullptr;
  return err;
}

// Builds a second string in one pass over the original, so the '&' of an inserted entity is not
// escaped again: "<" gives "&lt;", never "&amp;lt;".
void XmlEscapeEntities(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  text.swap(out);
}
