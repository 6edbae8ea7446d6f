// CZNCmdInterface: the command bar along the bottom of the game screen. It
// shows one button per command the input controller offers for the current
// selection, in the controller's order, as a centred row; a command's
// verifier scripts decide whether it gets a button and whether the button
// is enabled (a refusal with a reason shows a disabled button whose help is
// the reason). A click or a hotkey becomes a CZNCmdUI handed to
// UserInput::SetPendingCommand, which queues it or waits for a target;
// while it waits the bar shows only its cancel button (id 0x7003).
//
// The bar rebuilds itself when the controller refreshes the bars
// (0x17050002), when Ctrl goes down or up (the Ctrl mode of commands) and
// every 500 ms (0x17070000), but never while the mouse holds one of its
// buttons pressed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/hud/interface_wnd.h"

class CUIButton;
struct TUCmdInfo;

// Ids inside the command bar.
constexpr uint32_t kCmdButtonFirst = 0x6000;
constexpr uint32_t kCmdButtonLast = 0x7000;
constexpr uint32_t kCmdCancelButton = 0x7003;
// The bar's own rebuild timer.
constexpr uint32_t kCmdBarRebuildMsg = 0x17070000;
constexpr uint32_t kCmdBarRebuildPeriod = 500;

class CZNCmdInterface : public CZNInterfaceWnd {
 public:
  DM_DECLARE_CLASS(CZNCmdInterface, CZNInterfaceWnd)

  // A panel (no buttons yet, capacity 16) bound to the controller's list of
  // command indices, built from the layout file.
  CZNCmdInterface(CWindow* parent, const std::vector<int32_t>* commandList, const char* file);
  ~CZNCmdInterface() override;

  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  // A right click opens a command's help topic (or the bar's); the pointer
  // entering a button puts its help text on the game's help line, leaving
  // it clears the line.
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  // DISABLED (with redraw) on every built command button, or cleared; the
  // buttons of later rebuilds follow the flag.
  void SetInputDisabled(int32_t flag) override;

  // The controller's word on the selection: buttons of a bar without
  // selection are built invisible (the empty-selection bar shows instead).
  void SetSelectionPresent(bool present) { m_shown = present ? 1 : 0; }
  // Deletes every button, sets the capacity to n, rebuilds.
  void SetMaxButtons(uint32_t n);
  void Rebuild();
  // A click on button `slot`.
  void IssueCommand(uint32_t slot);
  // A hotkey character (any case); 0 matches nothing.
  void HandleHotkey(uint32_t character);

  uint32_t GetButtonCount() const { return m_count; }
  uint32_t GetCapacity() const { return static_cast<uint32_t>(m_buttons.size()); }
  CUIButton* GetButton(uint32_t slot) const { return slot < m_buttons.size() ? m_buttons[slot] : nullptr; }
  const TUCmdInfo* GetCommand(uint32_t slot) const { return slot < m_commands.size() ? m_commands[slot] : nullptr; }
  // Rebuilds that ran to the end (tests, benchmarks).
  uint32_t GetRebuildCount() const { return m_rebuilds; }

 private:
  void DeleteButtons();
  void Hand(const TUCmdInfo* info);
  void PlaceCancelButton();
  // The game's help line shows the text (null: empty); nothing without one.
  void ShowHelpText(const char* text);

  uint32_t m_count = 0;
  std::vector<CUIButton*> m_buttons;
  std::vector<const TUCmdInfo*> m_commands;
  const std::vector<int32_t>* m_commandList;
  uint32_t m_rebuilds = 0;
  int32_t m_inputDisabled = 0;
};

// The local player may give the command to the controller's current
// selection now: the player-level verifier when the command has one, else
// the object-level verifier over the selection's handles (with the script
// texts "cmdparam" and "rollover" set around it), else true. A refusal may
// leave its reason in *refusal.
bool IsCommandAvailable(const TUCmdInfo* info, std::string* refusal);
