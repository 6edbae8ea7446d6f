// Global spells: the running spells cast at sacred sites.
//
// A site's scripts start a spell (types 1..6); it runs for the duration the
// game constants give its type ([GamePlay] "StonehengeDuration...", seconds)
// and affects the whole game. CZNGlobalSpells is the game's one record of
// the running spells: it keeps the Bloodlust flag (BloodlustActive) that the
// hit damage reads, removes finished spells on its thread 388 (every 1000
// game-time ms while any spell runs) and owns an overlay in the view's top
// right corner listing the spells with their casters' colours and the time
// left. A spell runs while duration + time_begin - now is above 0 (now is
// the synchronised manager's game time).
//
// The game creates it with its data (InitData), saves it with the game state
// and deletes it, overlay included, when the data is released. Main thread
// only; the overlay draws and draws nothing from the game's generator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/view/draw_item.h"
#include "game/view/visible.h"
#include "persist/threadable.h"

class CWideFont;
class CZNGlobalSpells;

// 1 while a Bloodlust spell (type 5) runs, else 0.
extern int32_t BloodlustActive;

struct GlobalSpell {
  int32_t spell_type = 0;
  int32_t player_id = 0;
  int32_t time_begin = 0;
  uint16_t stonehenge = 0xFFFF;  // handle of the site that cast it
  int32_t data = 0;              // the caster's player index as well
};

class CZNGlobalSpellsVisible : public CZNVisible {
  DM_DECLARE_CLASS(CZNGlobalSpellsVisible, CZNVisible)

 public:
  // Takes the game's standard text font from the resource cache (none
  // without a cache: one-pixel rows, nothing drawn).
  explicit CZNGlobalSpellsVisible(CZNGlobalSpells* spells);
  // Gives the font back.
  ~CZNGlobalSpellsVisible() override;
  // Lays the overlay out for a number of rows under the top right corner of
  // the view's viewport (300 pixels wide, 10 below the top).
  void Resize(int32_t rows);
  void Relayout();
  void Draw(CDC* dc, CZNDrawItem* item) override;
  void Paint(CDC* dc, const TRect& clip);
  // One row per running spell at the origin.
  void DrawRows(CDC* dc, int32_t x0, int32_t y0);
  int32_t GetRows() const { return m_rows; }
  int32_t LineHeight() const;

  // Follows the new viewport; the spells own the overlay, never the view.
  bool OnViewChanged() override;
  bool DeletedWithView() const override { return false; }

 private:
  CZNDrawItem m_item;  // in the z-bin of depth 100000
  CZNGlobalSpells* m_spells;
  CWideFont* m_font = nullptr;
  int32_t m_rows = 0;
};

class CZNGlobalSpells : public CZNThreadable {
  DM_DECLARE_CLASS(CZNGlobalSpells, CZNThreadable)

 public:
  // The loading form: no overlay until Persist loads it.
  CZNGlobalSpells();
  // A new record on the manager, with its overlay (zero rows, hidden).
  explicit CZNGlobalSpells(ThreadManager* manager);
  // Kills thread 388 and destroys the overlay.
  ~CZNGlobalSpells() override;

  // Appends the spell, starts thread 388 when it is not running, lays the
  // overlay out, recomputes the Bloodlust flag and marks the site casting.
  int32_t StartSpell(uint16_t site, int32_t type, int32_t player);
  // Erases the site's first spell; the flag is recomputed and the site is
  // no longer casting.
  void StopSpell(uint16_t site);
  // The type of the site's first spell, 0 when it has none.
  int32_t GetSpell(uint16_t site) const;
  // Thread 388.
  void UpdateSpells(ThreadRecord* record);
  // Shows the overlay for the running spells or hides it (and marks the
  // thread as not running) when there are none.
  void UpdateOverlay();

  // Time left of a record at `now` (ms); -1 and below: not running.
  int32_t Remaining(const GlobalSpell& spell, int32_t now) const;
  bool IsRunning(const GlobalSpell& spell, int32_t now) const { return Remaining(spell, now) > 0; }
  int32_t CountRunning() const;
  // The overlay's text of a running record: "<name> - m:ss" and "s".
  std::string RowText(const GlobalSpell& spell, int32_t now) const;
  int32_t Now() const;

  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }
  void Persist(CZNPersistStream* stream) override;

  const std::vector<GlobalSpell>& Spells() const { return m_spells; }
  CZNGlobalSpellsVisible* GetOverlay() const { return m_overlay; }
  int32_t IsThreadRunning() const { return m_threadRunning; }

 private:
  void RecomputeBloodlust();
  void RemoveFinished();
  void CreateOverlay();

  int32_t m_threadRunning = 0;
  CZNGlobalSpellsVisible* m_overlay = nullptr;  // owned
  std::vector<GlobalSpell> m_spells;            // in start order
};

// The game's record, or null (created by the game's data initialisation).
extern CZNGlobalSpells* g_globalSpells;
// The overlay update of the team status panes: nothing without a record.
void UpdateGlobalSpellsOverlay();
// Reads the durations and translates the names once per process (also
// when a save with spells loads). Tests reset it with ForgetSpellDurations.
void ReadSpellDurations();
void ForgetSpellDurations();
// Spell type's duration in ms (-1 for type 0 and unknown types) and its
// translated name.
int32_t SpellDuration(int32_t type);
const std::string& SpellName(int32_t type);
// Enters CZNGlobalSpells (class id 64) in the persistent class registry.
void RegisterGlobalSpellsClasses();
