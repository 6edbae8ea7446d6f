/*
 * Keeps the list of timed spells cast from sites and shows a countdown row for each running one.
 * StartSpell adds a record and, if none is active, schedules one update thread for the whole list.
 * Every 1000 ms UpdateSpells fits the overlay to the running spells and drops the finished ones;
 * when none runs it does not reschedule itself, and the next StartSpell begins anew. The list also
 * drives two states outside it: the global BloodlustActive and the busy flag of the site's town
 * hall. Durations must be read before time left can be worked out, so both StartSpell and loading
 * call ReadSpellDurations first.
 */
#include "game/gameplay/global_spells.h"

#include <cstdio>
#include <new>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "game/gameplay/team_status.h"
#include "game/objects/building_kinds.h"
#include "game/shell/player_data.h"
#include "game/view/view.h"
#include "gfx/dc.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "persist/thread_manager.h"
#include "foundation/resource_cache.h"
#include "game/shell/basic_game.h"
#include "text/wide_font.h"
#include "text/language.h"
#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNGlobalSpellsVisible)
DM_DEFINE_CLASS(CZNGlobalSpells)

int32_t BloodlustActive = 0;
CZNGlobalSpells* g_globalSpells = nullptr;

namespace {

// The spell type is the index into the tables below and is also what gets saved, so their order
// must stay as it is. Type 0 stands for no spell.
constexpr int32_t kSpellTypes = 7;
constexpr int32_t kBloodlust = 5;
const char* const kSpellNames[kSpellTypes] = {"",           "Wind of wisdom", "Starvation",     "Golden rain",
                                              "Death wish", "Bloodlust",      "Teuton uprising"};
// Matched to kSpellNames by position, not by wording: "Death wish" at 4 takes its time from the
// FinalSacrifice key.
const char* const kDurationKeys[kSpellTypes] = {nullptr,
                                                "StonehengeDurationWindOfWisdom",
                                                "StonehengeDurationStarvation",
                                                "StonehengeDurationGoldenRain",
                                                "StonehengeDurationFinalSacrifice",
                                                "StonehengeDurationBloodlust",
                                                "StonehengeDurationTeutonDisaster"};

// -2: not read yet.
int32_t g_durations[kSpellTypes] = {-2, -2, -2, -2, -2, -2, -2};
std::string g_names[kSpellTypes];

// A sacred site's "spellCasted" field is its town hall's busy flag, which
// "Building::IsSpellCasted" reads.
void SetSiteSpellCasted(uint16_t site, int32_t value) {
  // A handle that does not lead to a town hall is passed over, so a site that has gone needs no
  // check by the callers.
  if (auto* hall = KindOf<CZNTownHall>(GetObjectByHandle(site))) hall->busy = value;
}

// The status pane pushes the overlay down by its height; the panes are laid
// out again when the overlay appears or disappears.
int32_t TeamStatusHeight() { return GetTeamStatus() ? GetTeamStatus()->GetStatusPaneHeight() : 0; }
void RelayoutTeamStatus() { RefreshTeamStatus(); }

void Invalidate(const TRect& rect) {
  if (g_view && rect.right >= rect.left) g_view->InvalidateRect(rect);
}

const ThreadHandler<CZNGlobalSpells> kSpellThreads[] = {
    {kThreadGlobalSpellsUpdate, &CZNGlobalSpells::UpdateSpells}};

// The object made here has no thread manager passed in and no overlay yet; Persist creates the
// overlay while loading. When memory runs out the result is null, not an exception.
template <class T>
CZNPersistent* MakeForLoading() {
  return new (std::nothrow) T();
}

}  // namespace

void ReadSpellDurations() {
  // Entry 0 doubles as the mark that the tables are filled, so later calls return at once until
  // ForgetSpellDurations sets it back to -2.
  if (g_durations[0] != -2) return;
  g_durations[0] = -1;
  g_names[0] = kSpellNames[0];
  for (int32_t t = 1; t < kSpellTypes; ++t) {
    // The settings are in seconds and the table in milliseconds, so 90 becomes 90000. Without
    // g_constIni the duration is 0.
    int32_t seconds = 0;
    if (g_constIni) g_constIni->GetInt("GamePlay", kDurationKeys[t], &seconds);
    // Kept in 32 bits: a huge value saturates instead of wrapping negative.
    const int64_t ms = int64_t(seconds) * 1000;
    g_durations[t] = ms > INT32_MAX ? INT32_MAX : (ms < INT32_MIN ? INT32_MIN : int32_t(ms));
    g_names[t] = g_gameTranslation ? g_gameTranslation->Translate(kSpellNames[t]) : std::string(kSpellNames[t]);
  }
}

// The next ReadSpellDurations then reads the constants again and also translates the names again,
// as both are filled in the same pass.
void ForgetSpellDurations() {
  for (int32_t& d : g_durations) d = -2;
}

int32_t SpellDuration(int32_t type) { return type >= 1 && type < kSpellTypes ? g_durations[type] : -1; }

// Returns a reference, so an unknown type needs an empty string that outlives the call.
const std::string& SpellName(int32_t type) {
  static const std::string kEmpty;
  return type >= 0 && type < kSpellTypes ? g_names[type] : kEmpty;
}

// --- the overlay ---

CZNGlobalSpellsVisible::CZNGlobalSpellsVisible(CZNGlobalSpells* spells) : m_spells(spells) {
  m_hidden = 1;
  if (g_resourceLocator) {
    CObject* font = nullptr;
    if (!g_resourceLocator->Load(RES_TYPE_WIDE_FONT, CZNBasicGame::kStandardFont, &font, -1))
      m_font = dynamic_cast<CWideFont*>(font);
    // A resource that loaded but is not a CWideFont is given back at once. m_font then stays null,
    // and the drawing methods do nothing.
    if (font && !m_font) g_resourceLocator->Unload(RES_TYPE_WIDE_FONT, &font);
  }
}

CZNGlobalSpellsVisible::~CZNGlobalSpellsVisible() {
  if (m_font && g_resourceLocator) {
    CObject* font = m_font;
    g_resourceLocator->Unload(RES_TYPE_WIDE_FONT, &font);
  }
  m_font = nullptr;
}

// At least 1, so that rows keep a positive height whatever the font reports.
int32_t CZNGlobalSpellsVisible::LineHeight() const {
  const int32_t h = static_cast<int32_t>(FontLineHeight(m_font));
  return h > 0 ? h : 1;
}

void CZNGlobalSpellsVisible::Resize(int32_t rows) {
  m_rows = rows;
  // Below the upper bar, as the status pane it follows.
  const TRect viewport = g_view ? g_view->GetOpenArea() : TRect{};
  // The bottom edge is inclusive. With the open area starting at 0, no status pane and two rows of
  // 16 pixels, the overlay runs from 10 to 41; with no rows the bottom lies one above the top.
  const int32_t h = LineHeight();
  int32_t top = viewport.top + 10;
  int32_t bottom = top + rows * h - 1;
  top += TeamStatusHeight();
  bottom += TeamStatusHeight();
  const int32_t left = viewport.right - 300;
  SetRect(left, top, viewport.right - 1, bottom);
  SetPosition(left, top);
  // The first call links the draw item; later calls move it and sort it again, since its place in
  // the list must follow its new position.
  if (!m_item.IsLinked()) {
    m_item.Insert(this, 100000, 0);
  } else {
    m_item.x = left;
    m_item.y = top;
    m_item.Resort();
  }
}

bool CZNGlobalSpellsVisible::OnViewChanged() {
  Resize(m_rows);
  return false;
}

void CZNGlobalSpellsVisible::Relayout() {
  if (m_hidden) return;
  // Invalidated before and after the move: the old area must be repainted to remove the rows, the
  // new one to show them. The row count is not changed here.
  Invalidate(m_rect);
  Resize(m_rows);
  Invalidate(m_rect);
}

void CZNGlobalSpellsVisible::Draw(CDC* dc, CZNDrawItem*) { Paint(dc, m_rect); }

void CZNGlobalSpellsVisible::Paint(CDC* dc, const TRect& clip) {
  if (m_hidden || !m_font || !dc) return;
  if (clip.right < m_rect.left || clip.left > m_rect.right || clip.bottom < m_rect.top || clip.top > m_rect.bottom)
    return;
  DrawRows(dc, m_x, m_y);
}

void CZNGlobalSpellsVisible::DrawRows(CDC* dc, int32_t x0, int32_t y0) {
  if (!m_font || !dc || !m_spells) return;
  const int32_t h = LineHeight();
  const int32_t now = m_spells->Now();
  // Counts drawn rows, not records, so a finished spell still in the list leaves no gap.
  int32_t k = 0;
  for (const GlobalSpell& spell : m_spells->Spells()) {
    if (!m_spells->IsRunning(spell, now)) continue;
    const std::string text = m_spells->RowText(spell, now);
    const int32_t y = y0 + k * h;
    const uint32_t black = 0, white = 0x7FFF;
    // Two black copies, one pixel up and left and one down and right, give the white text an
    // outline that keeps it readable on bright ground.
    DrawTextW(dc, m_font, x0 + h + 3, y - 1, text.c_str(), int32_t(text.size()), black);
    DrawTextW(dc, m_font, x0 + h + 5, y + 1, text.c_str(), int32_t(text.size()), black);
    DrawTextW(dc, m_font, x0 + h + 4, y, text.c_str(), int32_t(text.size()), white);
    // Two nested one-pixel frames with the player's colour inside. For a line height of 16 the
    // outer frame spans x0 + 1 to x0 + 14 and the fill x0 + 3 to x0 + 12. A player outside 0 to 15
    // leaves the middle unfilled.
    TShortRect swatch{int16_t(x0 + 1), int16_t(y + 1), int16_t(x0 + h - 2), int16_t(y + h - 2)};
    dc->DrawRect(swatch, 0, 0xFFFF);
    swatch = TShortRect{int16_t(swatch.left + 1), int16_t(swatch.top + 1), int16_t(swatch.right - 1),
                        int16_t(swatch.bottom - 1)};
    dc->DrawRect(swatch, 0, 0xFFFF);
    if (spell.player_id >= 0 && spell.player_id < 16) {
      swatch = TShortRect{int16_t(swatch.left + 1), int16_t(swatch.top + 1), int16_t(swatch.right - 1),
                          int16_t(swatch.bottom - 1)};
      dc->FillRect(swatch, uint32_t(SlotColor555(spell.player_id)));
    }
    ++k;
  }
}

// --- the record of running spells ---

CZNGlobalSpells::CZNGlobalSpells() = default;

CZNGlobalSpells::CZNGlobalSpells(ThreadManager* manager) : CZNThreadable(manager, false, true) {
  AllocThreadSlots();
  CreateOverlay();
}

CZNGlobalSpells::~CZNGlobalSpells() {
  // The thread goes first, so that no update can reach an object whose overlay is already deleted.
  KillThread(kThreadGlobalSpellsUpdate);
  if (m_overlay) {
    m_overlay->SetHidden(1);
    delete m_overlay;
  }
  // Cleared only when it still points here, so that destroying an old object does not drop a newer
  // one.
  if (g_globalSpells == this) g_globalSpells = nullptr;
}

void CZNGlobalSpells::CreateOverlay() {
  if (m_overlay) return;
  m_overlay = new CZNGlobalSpellsVisible(this);
  m_overlay->Resize(0);
}

int32_t CZNGlobalSpells::Now() const {
  const ThreadManager* manager = GetThreadManager();
  return manager ? int32_t(manager->GetCurrentTime()) : 0;
}

// Milliseconds left, or -1 when the time is over or the type has no duration. A spell of 60000
// begun at 5000 has 45000 left at 20000; at 70000 the result of -5000 becomes -1.
int32_t CZNGlobalSpells::Remaining(const GlobalSpell& spell, int32_t now) const {
  const int32_t duration = SpellDuration(spell.spell_type);
  if (duration < 0) return -1;
  // Computed in 64 bits: a start time far in the past cannot wrap around.
  const int64_t left = int64_t(duration) + spell.time_begin - now;
  return left > INT32_MAX ? INT32_MAX : (left < -1 ? -1 : int32_t(left));
}

int32_t CZNGlobalSpells::CountRunning() const {
  const int32_t now = Now();
  int32_t n = 0;
  for (const GlobalSpell& spell : m_spells) n += IsRunning(spell, now) ? 1 : 0;
  return n;
}

std::string CZNGlobalSpells::RowText(const GlobalSpell& spell, int32_t now) const {
  const int32_t r = Remaining(spell, now);
  char time[32];
  // Adding 500 rounds to the nearest second before the split into minutes and seconds: 59600 ms
  // left shows as 1:00 and 59400 as 0:59.
  std::snprintf(time, sizeof time, "%d:%02d", int((r + 500) / 60000), int(((r + 500) / 1000) % 60));
  return SpellName(spell.spell_type) + " - " + time + "s";
}

// Worked out from the whole list each time rather than switched off with one spell, so a second
// Bloodlust still running keeps it at 1.
void CZNGlobalSpells::RecomputeBloodlust() {
  const int32_t now = Now();
  BloodlustActive = 0;
  for (const GlobalSpell& spell : m_spells)
    if (spell.spell_type == kBloodlust && IsRunning(spell, now)) BloodlustActive = 1;
}

int32_t CZNGlobalSpells::StartSpell(uint16_t site, int32_t type, int32_t player) {
  ReadSpellDurations();
  GlobalSpell spell;
  spell.spell_type = type;
  spell.player_id = player;
  spell.time_begin = Now();
  spell.stonehenge = site;
  spell.data = player;
  m_spells.push_back(spell);
  // One thread serves the whole list; the flag keeps a second spell from scheduling another. With
  // a delay of 0 the first update comes soon and shows the overlay, which is not unhidden here.
  if (!m_threadRunning) {
    m_threadRunning = 1;
    Schedule(kThreadGlobalSpellsUpdate, 0);
  }
  Invalidate(m_overlay->GetRect());
  m_overlay->Resize(m_overlay->GetRows() + 1);
  Invalidate(m_overlay->GetRect());
  RecomputeBloodlust();
  SetSiteSpellCasted(site, 1);
  return 1;
}

// Removes the first record of the site, if there is one, and clears the busy flag either way. The
// thread is left alone: its next update finds the new count and hides the overlay if nothing runs.
void CZNGlobalSpells::StopSpell(uint16_t site) {
  for (auto it = m_spells.begin(); it != m_spells.end(); ++it) {
    if (it->stonehenge != site) continue;
    m_spells.erase(it);
    m_overlay->Relayout();
    break;
  }
  RecomputeBloodlust();
  SetSiteSpellCasted(site, 0);
}

int32_t CZNGlobalSpells::GetSpell(uint16_t site) const {
  for (const GlobalSpell& spell : m_spells)
    if (spell.stonehenge == site) return spell.spell_type;
  return 0;
}

void CZNGlobalSpells::UpdateSpells(ThreadRecord* record) {
  const int32_t running = CountRunning();
  if (running > 0) {
    Invalidate(m_overlay->GetRect());
    if (m_overlay->IsHidden()) RelayoutTeamStatus();
    m_overlay->SetHidden(0);
    m_overlay->Resize(running);
    Invalidate(m_overlay->GetRect());
    RescheduleThread(record, 1000);
  } else {
    // The panes are laid out again only when the overlay changes between shown and hidden, not at
    // each update.
    if (!m_overlay->IsHidden()) RelayoutTeamStatus();
    Invalidate(m_overlay->GetRect());
    m_overlay->SetHidden(1);
    m_threadRunning = 0;
  }
  // Runs on both paths, so the last spell is still removed and its site released in the update
  // that ends the thread.
  RemoveFinished();
}

void CZNGlobalSpells::RemoveFinished() {
  // A finished record's site is known by its handle only: the records of a
  // site that no longer exists are removed all the same, and nothing of the
  // site is touched but through its handle.
  for (bool found = true; found;) {
    found = false;
    const int32_t now = Now();
    for (const GlobalSpell& spell : m_spells) {
      if (IsRunning(spell, now)) continue;
      // Copied before the erase, which ends the life of the record that the reference points to.
      // The erase also invalidates the outer loop's iterators, hence the break and a fresh scan;
      // each pass removes one record, so the loop ends.
      const uint16_t site = spell.stonehenge;
      for (auto it = m_spells.begin(); it != m_spells.end(); ++it) {
        if (it->stonehenge != site) continue;
        m_spells.erase(it);
        break;
      }
      m_overlay->Relayout();
      RecomputeBloodlust();
      SetSiteSpellCasted(site, 0);
      found = true;
      break;
    }
  }
}

// Sets visibility and row count only; repainting and removing finished records are left to
// UpdateSpells.
void CZNGlobalSpells::UpdateOverlay() {
  const int32_t running = CountRunning();
  if (running > 0) {
    m_overlay->SetHidden(0);
    m_overlay->Resize(running);
  } else {
    m_overlay->SetHidden(1);
    m_threadRunning = 0;
  }
}

void CZNGlobalSpells::OnThread(ThreadRecord* record) {
  DispatchThread(this, record, kSpellThreads, OtherThreads::Report);
}

void CZNGlobalSpells::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "GlobalSpells");
  CZNThreadable::Persist(stream);
  stream->PersistInt(&m_threadRunning, "is_thread_running");
  int32_t count = int32_t(m_spells.size());
  stream->PersistLong(&count, "spells_count");
  // The saving branch here and the loading loop below must name the same fields in the same order.
  // A change to them also alters the 18 bytes per record, four 32-bit values and a 16-bit handle,
  // used in the count check.
  if (!stream->IsLoading()) {
    for (GlobalSpell& spell : m_spells) {
      TPersistXmlSection one(stream, "GlobalSpell");
      stream->PersistInt(&spell.spell_type, "spell_type");
      stream->PersistInt(&spell.player_id, "player_id");
      stream->PersistLong(&spell.time_begin, "time_begin");
      stream->PersistLong(&spell.data, "data");
      stream->PersistHandle(&spell.stonehenge, "stonehenge");
    }
    return;
  }
  // Each record takes 18 bytes: a count beyond what is left is refused
  // before anything is read.
  if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
  stream->CheckCount(uint32_t(count), 18);
  ReadSpellDurations();
  m_spells.clear();
  for (int32_t i = 0; i < count; ++i) {
    GlobalSpell spell;
    TPersistXmlSection one(stream, "GlobalSpell");
    stream->PersistInt(&spell.spell_type, "spell_type");
    stream->PersistInt(&spell.player_id, "player_id");
    stream->PersistLong(&spell.time_begin, "time_begin");
    stream->PersistLong(&spell.data, "data");
    stream->PersistHandle(&spell.stonehenge, "stonehenge");
    m_spells.push_back(spell);
    // Schedules only if the loaded flag says that no thread was running.
    if (!m_threadRunning) {
      m_threadRunning = 1;
      Schedule(kThreadGlobalSpellsUpdate, 0);
    }
  }
  CreateOverlay();
  m_overlay->Resize(count);
  // BloodlustActive is not saved in this section, so it is rebuilt from the loaded records; this
  // relies on the durations read above.
  RecomputeBloodlust();
}

void UpdateGlobalSpellsOverlay() {
  if (g_globalSpells) g_globalSpells->UpdateOverlay();
}

// The overlay class is not registered here, as it is not saved: Persist builds it anew.
void RegisterGlobalSpellsClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(64, CZNGlobalSpells::s_className, MakeForLoading<CZNGlobalSpells>);
}
