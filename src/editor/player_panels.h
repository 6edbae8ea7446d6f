// The explorer's two player branches: "players" (one item per player:
// name, colour, race, control, computer opponent and start point) and
// "playersdiplomacy" (one item per player: its relations to every other
// player). A scenario has 8 players, an adventure 16.
//
// The panels edit the editor's player set-ups (written to
// "CurrentGame/player%d.xml" on save) and the edit game's run-time player
// records together, so that the map shows a new colour at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/explorer.h"

// Control ids of "EditorIni/AdvPlayer.ini".
enum : uint32_t {
  kPlayerColor = 0x1001,
  kPlayerName = 0x1002,
  kPlayerStartFromView = 0x1003,
  kPlayerViewToStart = 0x1004,
  kPlayerStart = 0x1006,
  kPlayerRace = 0x1100,
  kPlayerControl = 0x1200,
  kPlayerOpponent = 0x1300,
};
// Row base of player i in "EditorIni/AdvDiplomacy.ini"; columns 0 colour,
// 1 name, 2 cease fire, 3 share view, 4 share support, 5 share control,
// 6 mutual, 7 allied.
constexpr uint32_t DiplomacyRow(int32_t i) { return 0x100u + 16u * static_cast<uint32_t>(i); }

constexpr int32_t kPlayerColorCount = 12;
// Entry k of the player colour table as 5-5-5, and 5-5-5 as 0x00RRGGBB.
uint32_t PlayerTableColor555(int32_t k);
uint32_t Expand555(uint32_t color);

// The computer opponent profiles offered to players, in list order. The
// default lists the folders under "data/ai/" in upper case, sorted.
typedef std::vector<std::string> (*AIProfileSource)();
void SetEditorAIProfileSource(AIProfileSource source);
std::vector<std::string> EditorAIProfiles();

class CUIPlayerBrowseable : public CUIAdvBrowseable {
 public:
  CUIPlayerBrowseable(int32_t player, const char* caption);
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
  int32_t Player() const { return m_player; }

 private:
  int32_t m_player;
};

class CUIDiplomacyBrowseable : public CUIAdvBrowseable {
 public:
  CUIDiplomacyBrowseable(int32_t player, const char* caption);
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override;
  int32_t Player() const { return m_player; }
  // Takes over a panel that now shows this item's player (no panel is
  // closed or opened).
  void AdoptPanel(CUIBrowseablePanel* panel) { m_panel = panel; }

 private:
  int32_t m_player;
};

class CUIPlayerPanel : public CUIAdvPropertyPanel {
 public:
  CUIPlayerPanel(CWindow* parent, CBrowseable* owner, int32_t player);

  void OnCreate() override;
  void OnChange(const std::string& text) override;
  void Refresh() override;
  const char* Apply() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  int32_t Player() const { return m_player; }
  int32_t ColorIndex() const { return m_colorIndex; }
  uint32_t Color() const { return m_color; }
  // Entry texts of the opponent box, in order.
  const std::vector<std::string>& OpponentEntries() const { return m_entryTexts; }

 private:
  struct Opponent {
    int32_t profile;  // position in the profile list
    int32_t difficulty;
  };
  void UpdateControlStates();
  void ShowStart();
  void ShowColor();
  void StepColor(int32_t step);

  int32_t m_player;
  int32_t m_colorIndex = 0;
  int32_t m_startX = 0, m_startY = 0;
  uint32_t m_color = 0;
  std::vector<std::string> m_profiles;
  std::vector<std::string> m_entryTexts;
  std::vector<Opponent> m_entries;
};

class CUIDiplomacyPanel : public CUIAdvPropertyPanel {
 public:
  CUIDiplomacyPanel(CWindow* parent, CBrowseable* owner, int32_t player);

  void OnCreate() override;
  void OnChange(const std::string& text) override;
  void Refresh() override;
  const char* Apply() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  // Shows player a's relations; the tree's selection and this panel move
  // to a's item.
  void ShowPlayer(int32_t a);

  int32_t ShownPlayer() const { return m_player; }
  int32_t ColorIndex() const { return m_colorIndex; }

 private:
  void OnRowButton(int32_t row, int32_t column);
  int32_t m_player;
  int32_t m_colorIndex = -1;
};

// Registers the two branch builders with the explorer.
void InstallPlayerBranches();
