#include "game/gameplay/player.h"

#include "game/shell/setup_records.h"
#include "persist/object_handles.h"
#include "foundation/determinism_guard.h"

void CZNPlayer::Init(int32_t index) {
  m_id = index;
  flag = 0;
  status = kPlayerNotPlaying;
  race = 0;
  control = 1;
  name.clear();
  for (int32_t& r : relations) r = 0;
  allied = 0;
  expmodifier = 0;
  stats = CZNPlayerStats();
  seeflags = viewflags = index >= 0 && index < 16 ? 1u << index : 0u;
  enemyflags = 0;
  startx = starty = 0;
  selection.clear();
  for (auto& g : groups) g.clear();
}

void CZNPlayer::SelectGroup(uint32_t number, bool add) {
  if (number >= 10) return;
  if (!add) selection.clear();
  for (uint16_t h : groups[number]) {
    bool present = false;
    for (uint16_t s : selection) present = present || s == h;
    if (!present) selection.push_back(h);
  }
}

void CZNPlayer::RefreshSelection() {
  std::vector<uint16_t> kept;
  for (uint16_t h : selection)
    if (GetObjectByHandle(h)) kept.push_back(h);
  selection.swap(kept);
}
