// The profiler: measures how long the game runs while profiling is on, in
// wall-clock milliseconds and in ticks of a fast counter, plus named timing
// sections, and writes the result as XML shown through "profile.xsl".
//
// One global instance (g_profiler), created by ProfilerCreate and saved and
// destroyed by ProfilerSave. Profiling is switched on and off any number of
// times (Start / Stop); time outside running periods is not counted.
//
// Ticks come from the platform's monotonic nanosecond clock, so the "mhz"
// figure of the output (ticks per microsecond) reads 1000 here; tests may
// substitute both clocks. All figures are 64-bit and all division happens
// when the file is written. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/object.h"

class CFile;

struct ProfileSection {
  std::string name;        // written with XML entities
  std::string attributes;  // inserted verbatim after the element name
  bool running = false;    // the section is open
  uint64_t minimum = UINT64_MAX;
  uint64_t maximum = 0;
  uint64_t total = 0;
  uint64_t startStamp = 0;  // start of the current timing
  uint32_t times = 0;       // completed timings
};

class CProfiler : public CObject {
  DM_DECLARE_CLASS(CProfiler, CObject)

 public:
  typedef uint32_t (*MillisecondsFn)();
  typedef uint64_t (*TicksFn)();

  CProfiler();
  ~CProfiler() override = default;
  CProfiler(const CProfiler&) = delete;
  CProfiler& operator=(const CProfiler&) = delete;

  // When stopped: records the start time and stamp, runs, and gives every
  // open section a new start stamp. Otherwise nothing.
  void Start();
  // When running: completes the current timing of every open section (they
  // stay open and continue at the next Start) and adds the period to the
  // totals. Otherwise nothing.
  void Stop();
  // Completes the current timing of one section: minimum, maximum, total and
  // count. An index out of range is ignored.
  void StopSection(uint32_t index);

  // Sections for callers that time parts of the program: AddSection appends
  // one (closed) and answers its index; OpenSection starts a timing (at once
  // when running, else at the next Start); CloseSection completes it when
  // running and closes the section.
  uint32_t AddSection(const char* name, const char* attributes);
  void OpenSection(uint32_t index);
  void CloseSection(uint32_t index);

  // Writes the profile with one Write (stopping and restarting around it
  // when running). Nothing for a null file. The write's error name, or null.
  const char* WriteXml(CFile* file);
  // The text WriteXml writes, for the totals as they stand.
  std::string FormatXml() const;

  bool IsRunning() const { return m_running; }
  uint32_t TotalMilliseconds() const { return m_totalMs; }
  uint64_t TotalTicks() const { return m_totalTicks; }
  uint32_t SectionCount() const { return static_cast<uint32_t>(m_sections.size()); }
  const ProfileSection& Section(uint32_t index) const { return m_sections[index]; }

  // Replaces the clocks of every profiler (null restores the platform's).
  static void SetClocks(MillisecondsFn milliseconds, TicksFn ticks);

 private:
  uint64_t Microseconds(uint64_t ticks) const;

  uint32_t m_startMs = 0;
  uint32_t m_totalMs = 0;
  uint64_t m_startStamp = 0;
  uint64_t m_totalTicks = 0;
  bool m_running = false;
  std::vector<ProfileSection> m_sections;
};

// The global instance, or null.
extern CProfiler* g_profiler;

// Creates the global instance once (stopped, no sections, zero totals).
void ProfilerCreate();
// Stops the profiler, writes the profile to path (FileOpen, write and create
// always) when the path is given and opens, then destroys the instance and
// clears g_profiler. Nothing without an instance. The open or write error,
// or null (the profile is gone either way).
const char* ProfilerSave(const char* path);
// Replaces '<', '>' and '&' by "&lt;", "&gt;" and "&amp;" in place.
void XmlEscapeEntities(std::string& text);
