// The conversation window: a panel on the game screen showing the speaker's
// name and icon, the current phrase and the choices on offer, and the
// registers the rest of the game reads (the open windows, the current
// conversation, the current speaker).
//
// While a window is shown it takes over the game: player input is blocked,
// the view lock is set, the view moves to the actors (when their centre is
// more than 250 pixels from the viewport's centre), the actors turn toward
// that centre, and with [GamePlay] ConversationPause (0 when absent) the
// game pauses. Finish gives all of this back; deleting a window that is
// shown and not finished finishes it first. Only one window is shown at a
// time; others wait hidden.
//
// Layout: "gameini/conversations/Conv.ini", [Rects] SmallOuter, SmallInner,
// LargeOuter, LargeInner, Caption, Image ("x, y, width, height") and
// [Fonts] Caption, Body; keys it lacks take the bundled file's values. The
// backgrounds are "gameres/conversations/ConvSmall.bmp" and "ConvLarge.bmp";
// the panel starts small and switches to large for good when the texts
// overflow the small inner rect.
//
// Input acts at once on this machine: a click in the inner rect or the
// space bar goes on (fewer than two candidates), a click on a choice takes
// it. Voices play as sound type 9, one at a time.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "game/gameplay/conversation.h"
#include "ui/dialog.h"
#include "game/objects/conversation_pose.h"

class CBitmap;
class CDC;
class CUITextW;
class CWideFont;
struct SharedBitmap;

// Control ids and the rebuild message.
enum : uint32_t {
  kConvIdPhrase = 15000,
  kConvIdCaption = 15001,
  kConvIdCaptionCover = 0x10015,
  kConvRebuildMessage = 0x18000010,
};
// The conversation voices' sound type.
constexpr int32_t kConvVoiceSoundType = 9;

// The panel's layout (rectangles inclusive: x, y, x + width - 1,
// y + height - 1).
struct ConvLayout {
  TRect smallOuter, smallInner, largeOuter, largeInner, caption, image;
  std::string captionFont, bodyFont;
};
extern const char kConvLayoutFile[];  // "gameini/conversations/Conv.ini"
// The bundled file's values (used for keys a layout file lacks).
ConvLayout DefaultConvLayout();
// Reads a layout file over `out` (keys it lacks keep out's values). Null,
// or the ini loader's error (out then unchanged).
const char* LoadConvLayout(const char* path, ConvLayout* out);
// The panel's offset on the map window of size mapW x mapH for placement
// (a, b): 0 left or top, 1 centred, 2 right or bottom.
void PlaceConvWindow(int32_t mapW, int32_t mapH, const TRect& largeOuter, int32_t a, int32_t b,
                     int32_t* dx, int32_t* dy);
// Half brightness of a 15-bit pixel.
inline uint16_t DarkenConvPixel(uint16_t p) { return static_cast<uint16_t>((p >> 1) & 0x7DEF); }

class CZNConvWindow : public CUITemplateDlg, public CZNConvFlow {
 public:
  // Placement as PlaceConvWindow's; the script functions use (2, 0). The
  // window starts hidden and joins the open windows.
  CZNConvWindow(int32_t horizontal, int32_t vertical);
  // Finishes the conversation first when it is shown and not finished;
  // leaves the open windows and clears the registers.
  ~CZNConvWindow() override;

  // Loads the conversation (map registry first, then the game's), binds the
  // actors to the named objects of their names and runs the opening
  // selection. Null (the creation step cannot fail).
  const char* Init(const char* name);
  // Binds an actor by name ("BADPARAMS" when the conversation has none of
  // that name). Icon file and display name may be null.
  const char* SetActor(const char* actorName, CZNMapObj* object, const char* iconFile,
                       const char* displayName);
  // The name and icon of phrases without an actor; a missing icon is logged
  // ("SetActor: Icon bitmap not found ('%s')!").
  void SetDefaultActor(const char* name, const char* iconFile);
  // Makes this window the current conversation and takes over the game.
  void Show();
  // Ends the conversation and gives the game back.
  void Finish();
  bool IsActor(const CZNMapObj* object) const;
  // Rebuilds the panel's controls for the current state.
  void Rebuild();

  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  bool IsShownWindow() const { return m_shown != 0; }
  bool IsLarge() const { return m_large; }
  int32_t ActorCentreX() const { return m_actorCentreX; }
  int32_t ActorCentreY() const { return m_actorCentreY; }
  const ConvLayout& Layout() const { return m_layout; }
  const TRect& InnerRect() const { return m_large ? m_layout.largeInner : m_layout.smallInner; }
  const TRect& OuterRect() const { return m_large ? m_layout.largeOuter : m_layout.smallOuter; }
  CUITextW* HoveredChoice() const { return m_hovered; }
  const std::string& ActorName(size_t i) const { return m_actorNames[i]; }
  const std::string& DefaultName() const { return m_defaultName; }
  SharedBitmap* DefaultIcon() const { return m_defaultIcon; }
  // The name shown for a phrase (display name, the object's name, else the
  // translated default).
  std::string SpeakerName(int32_t phrase) const;

 private:
  void AddPhraseText(TPoint* cursor, uint8_t red, uint8_t green, uint8_t blue, int32_t phrase, uint32_t id,
                     bool choice);
  void DeleteControls();
  void AcquireResources();
  void ReleaseResources();
  // Player input; true when handled.
  void ApplyContinue();
  void ApplyChoice(int32_t m);

  ConvLayout m_layout;
  SharedBitmap* m_smallBackground = nullptr;
  SharedBitmap* m_largeBackground = nullptr;
  bool m_large = false;
  CBitmap* m_icon = nullptr;  // not owned
  CWideFont* m_captionFont = nullptr;
  CWideFont* m_bodyFont = nullptr;
  int32_t m_pauseFlag = 0;
  int32_t m_savedViewLock = 0;
  int32_t m_inputWasBlocked = 0;
  int32_t m_shown = 0;
  CUITextW* m_hovered = nullptr;
  std::vector<SharedBitmap*> m_actorIcons;
  std::vector<std::string> m_actorNames;
  SharedBitmap* m_defaultIcon = nullptr;
  std::string m_defaultName;
  TRect m_savedView;
  bool m_viewSaved = false;
  int32_t m_actorCentreX = 0;
  int32_t m_actorCentreY = 0;
  std::vector<char16_t*> m_buffers;  // the text controls' buffers
  int32_t m_dx = 0, m_dy = 0;
};

// The registers.
// True while any conversation window exists (shown or not).
bool IsConversationShown();
// The window shown now, or null.
CZNConvWindow* GetCurrentConversation();
// GetCurrentSpeaker and GetConversationActorCentre: conversation_pose.h.
// Every existing window, oldest first.
const std::vector<CZNConvWindow*>& GetOpenConversations();
// Deletes every window (each shown one is finished first).
void CloseAllConversations();
