// The player's options and the options window.
//
// TZNOptions holds 14 signed 32-bit values kept in "znSettings.ini"
// [Options] (in the frame's ini while a menu frame exists). One global
// record, g_options, holds the current options; ApplyOptions hands a new
// record to the sound manager, the display and the running game (a game
// speed reaches a game only as a queued CZNCmdSetSpeed, so every peer
// changes speed at the same tick). CZNUIOptions edits a copy, applying the
// sound switches and volumes at once so that they are heard while moved.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/dialog.h"

struct TZNOptions {
  int32_t ReverseSpeakers = 0;
  int32_t NoObjectAnimations = 0;
  int32_t NoWaterAnimation = 0;
  int32_t Music = 1;
  int32_t SoundFX = 1;
  int32_t NatureSounds = 1;
  int32_t Speech = 1;
  int32_t Conversations = 1;
  int32_t GameSpeed = 14;
  int32_t ScrollSpeed = 50;
  int32_t SoundVolume = 50;
  int32_t MusicVolume = 50;
  int32_t SpeechVolume = 50;
  int32_t Resolution = -1;

  static constexpr int32_t kCount = 14;
  // Field i in the table's order, with its key.
  int32_t& Field(int32_t i);
  static const char* Key(int32_t i);
  bool operator==(const TZNOptions& o) const;
};

// The current options.
extern TZNOptions g_options;

// Game speed (real-time ms of a command tick, 700 to 3000) and option
// value (0 to 100): s = v * 2301 / 100 + 700, v = (s * 100 - 70000) / 2301.
int32_t GameSpeedFromOption(int32_t option);
int32_t OptionFromGameSpeed(int32_t speed);

void ResetOptions();
// From the frame's ini, else from "znSettings.ini": only when [Options] has
// ReverseSpeakers are the 14 keys read; a missing or non-numeric key leaves
// its field unchanged.
void LoadOptions(TZNOptions* options);
// Into the frame's ini (saved when the frame closes), else into
// "znSettings.ini" at once.
void SaveOptions(const TZNOptions& options);
// Sound switches of types 1, 2, 8, 3, 4, 5, 6, 7, then their volumes in the
// same order, the speaker swap, and a recompute of the playing sounds.
void ApplySoundOptions(const TZNOptions& options);
// Sound, resolution, game speed; the record becomes the current options.
// Always true.
bool ApplyOptions(TZNOptions* options);
// The current options against the display and the running game.
void SyncOptionsWithDisplay();
// Stores the option value of a game speed into g_options.GameSpeed.
void SetGameSpeedOption(int32_t speed);
// The resolution list of "data/znConst.ini" [Resolutions] (Res1_x, Res1_y,
// ... until the first missing Res%d_x), read once; whether it has entries.
bool ReadResolutions();
const std::vector<std::pair<int32_t, int32_t>>& Resolutions();
// Forgets the list (tests).
void ForgetResolutions();
// The chosen resolution; *width = -1 when none is chosen.
void GetConfiguredResolution(int32_t* width, int32_t* height);
// The player options the view and the scrolling read (animation switches,
// scroll speed), from the current options.
void PublishViewOptions();

enum OptionsOrigin : int32_t { kOptionsFrontEnd = 1, kOptionsGameMenu = 2, kOptionsEndGameMenu = 3 };

enum OptionsId : uint32_t {
  kOptResolution = 4100,
  kOptReverseSpeakers = 4123,
  kOptNoObjectAnims = 4103,
  kOptNoWaterAnim = 4104,
  kOptMusic = 4107,
  kOptSoundFX = 4112,
  kOptNature = 4113,
  kOptSpeech = 4117,
  kOptConversations = 4118,
  kOptGameSpeed = 4125,
  kOptScrollSpeed = 4126,
  kOptSoundVolume = 4115,
  kOptMusicVolume = 4111,
  kOptSpeechVolume = 4120,
  kOptGameAccept = 4098,
  kOptGameCancel = 4099,
  kOptMenuAccept = 4101,
  kOptMenuCancel = 4102,
  kOptFrame = 8192,
  kOptSpeedLabel1 = 8193,
  kOptSpeedLabel2 = 8194,
  kOptSpeedTrack = 8195,
  kOptScrollLabel1 = 12289,
  kOptScrollLabel2 = 12290,
  kOptScrollTrack = 12291,
  kOptInner1 = 16385,
  kOptInner2 = 16386,
  kOptDescription = 65663,
};

class CZNUIOptions : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CZNUIOptions, CUITemplateDlg)

  // Builds, lays out and shows the window (modal) on the desktop.
  explicit CZNUIOptions(int32_t origin);
  // Releases its pause, saves the current options, clears the game-menu
  // lock, brings the game menu back (origins 2 and 3).
  ~CZNUIOptions() override;
  int32_t OnMessage(HeapMessage* msg) override;
  // Passes the pointer's moves to the hover description.
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  void ReadControls(bool withResolution);
  void FillControls();
  const TZNOptions& Edited() const { return m_edit; }
  int32_t Origin() const { return m_origin; }

 private:
  TZNOptions m_edit;
  int32_t m_origin;
  bool m_paused = false;
};

// The open options window (null when none).
extern CZNUIOptions* g_optionsWindow;
// Opens the options window for the origin (it closes and deletes itself).
void OpenOptionsMenu(int32_t origin);
