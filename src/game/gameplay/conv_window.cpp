// The conversation window and its registers.
#include "game/gameplay/conv_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "foundation/resource_cache.h"
#include "foundation/translation_table.h"
#include "game/gameplay/conv_natives.h"
#include "game/gameplay/conv_registry.h"
#include "game/scriptapi/input_controls.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/view/game_wnd.h"
#include "game/view/map_window_input.h"
#include "game/view/view.h"
#include "game/view/zoom_map.h"
#include "gfx/bitmap.h"
#include "gfx/cursor_manager.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/shared_bitmap.h"
#include "persist/object_handles.h"
#include "sound/sound_manager.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "ui/control.h"
#include "ui/text_w.h"

// Each window's constructor reads this file over the built-in layout, so a missing file or key
// leaves the default in force.
const char kConvLayoutFile[] = "gameini/conversations/Conv.ini";

namespace {

constexpr char kSmallBackground[] = "gameres/conversations/ConvSmall.bmp";
constexpr char kLargeBackground[] = "gameres/conversations/ConvLarge.bmp";
// Counted in char16_t, so each text control gets a buffer of 32 KB. The buffers belong to the
// window, in m_buffers, and not to the controls.
constexpr int32_t kTextBufferChars = 0x4000;
constexpr uint32_t kPhraseColour = 0xFFFFFF;
// Packed as red, green, blue from the high byte down. It must equal the 65, 255, 65 that Rebuild
// passes for choices, because OnMouseNotify puts this colour back when the pointer leaves a
// choice.
constexpr uint32_t kChoiceColour = (65u << 16) | (255u << 8) | 65u;
constexpr uint32_t kHoverColour = (255u << 16) | (255u << 8) | 20u;
constexpr uint32_t kPointerEnteredChild = 0x8001;
constexpr uint32_t kPointerLeftChild = 0x8002;
constexpr uint32_t kLDownPassedUp = 0x8111;
// The keys that open and close the game menu (virtual keys).
constexpr uintptr_t kConvMenuKeyEsc = 0x1B;
constexpr uintptr_t kConvMenuKeyF10 = 0x79;

// Windows enter this list in their constructor and leave it in their destructor, so
// IsConversationShown is already true for a window that was made but not yet shown.
std::vector<CZNConvWindow*> g_openWindows;
// Set by Show and cleared by Finish. A window that is merely initialised is not the current one.
CZNConvWindow* g_currentConversation = nullptr;
CZNMapObj* g_currentSpeaker = nullptr;

// Right and bottom are inclusive: x 0 and width 400 give right 399. Widths taken back from such a
// rectangle therefore need the + 1.
TRect MakeRect(int32_t x, int32_t y, int32_t w, int32_t h) { return TRect{x, y, x + w - 1, y + h - 1}; }

TShortRect ToShort(const TRect& r) {
  return TShortRect{static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), static_cast<int16_t>(r.right),
                    static_cast<int16_t>(r.bottom)};
}

void RefreshVisual(CZNMapObj* object) {
  if (object) object->UpdateVisualPos();
}

// The register changes before the refreshes, so code that asks GetCurrentSpeaker during
// UpdateVisualPos gets the new speaker. An unchanged speaker is refreshed once, not twice.
void SetSpeaker(CZNMapObj* speaker) {
  CZNMapObj* old = g_currentSpeaker;
  g_currentSpeaker = speaker;
  if (old != speaker) RefreshVisual(old);
  RefreshVisual(speaker);
}

// Null is a valid answer here: no locator, no name, a failed load or a resource of another type.
// In the last case the resource is given back at once, since the caller gets no pointer to
// release.
CWideFont* AcquireFont(const std::string& name) {
  if (!g_resourceLocator || name.empty()) return nullptr;
  CObject* font = nullptr;
  if (g_resourceLocator->Load(RES_TYPE_WIDE_FONT, name.c_str(), &font, -1)) return nullptr;
  auto* wide = dynamic_cast<CWideFont*>(font);
  if (font && !wide) g_resourceLocator->Unload(RES_TYPE_WIDE_FONT, &font);
  return wide;
}

void ReleaseFont(CWideFont* font) {
  if (!font || !g_resourceLocator) return;
  CObject* object = font;
  g_resourceLocator->Unload(RES_TYPE_WIDE_FONT, &object);
}

// The sum is cut to whole pixels. Without a font, or with a height that is not positive, 16 is
// used, so texts still get a row of their own.
int32_t BodyFontLineHeight(CWideFont* font) {
  if (!font) return 16;
  float metrics[14] = {};
  font->GetMetrics(metrics);
  const int32_t h = static_cast<int32_t>(metrics[0] + metrics[4]);
  return h > 0 ? h : 16;
}

void StopVoices() {
  if (g_soundManager) g_soundManager->StopChannelsOfType(kConvVoiceSoundType);
}

CZNScriptObj* ScriptObjOf(CZNMapObj* object) { return dynamic_cast<CZNScriptObj*>(object); }

}  // namespace

// The small and the large inner area share their left, top and width and differ only in height
// (124 and 324). Texts laid out for the small panel therefore stay in place when Rebuild turns to
// the large one.
ConvLayout DefaultConvLayout() {
  ConvLayout l;
  l.smallOuter = MakeRect(0, 0, 400, 180);
  l.smallInner = MakeRect(100, 44, 288, 124);
  l.largeOuter = MakeRect(0, 0, 400, 380);
  l.largeInner = MakeRect(100, 44, 288, 324);
  l.caption = MakeRect(100, 12, 288, 24);
  l.image = MakeRect(12, 44, 76, 76);
  l.captionFont = "fonts/DejaVuSansBold12.apf";
  l.bodyFont = "fonts/DejaVuSans12.apf";
  return l;
}

// Changes only what the file supplies, so the caller fills the layout with defaults first. When
// the file does not load, the error is returned and the layout is untouched.
const char* LoadConvLayout(const char* path, ConvLayout* out) {
  CHashIni ini(8, 16, nullptr, false);
  if (const char* err = ini.Load(path)) return err;
  struct Key {
    const char* name;
    TRect* rect;
  } keys[] = {{"SmallOuter", &out->smallOuter}, {"SmallInner", &out->smallInner},
              {"LargeOuter", &out->largeOuter}, {"LargeInner", &out->largeInner},
              {"Caption", &out->caption},       {"Image", &out->image}};
  for (const Key& k : keys) {
    const char* text = ini.GetString("Rects", k.name);
    int32_t x = 0, y = 0, w = 0, h = 0;
    // All four numbers must parse or the old rectangle stays. "100, 44, 288, 124" becomes left
    // 100, top 44, right 387, bottom 167.
    if (text && std::sscanf(text, "%d , %d , %d , %d", &x, &y, &w, &h) == 4) *k.rect = MakeRect(x, y, w, h);
  }
  if (const char* text = ini.GetString("Fonts", "Caption")) out->captionFont = text;
  if (const char* text = ini.GetString("Fonts", "Body")) out->bodyFont = text;
  return nullptr;
}

void PlaceConvWindow(int32_t mapW, int32_t mapH, const TRect& largeOuter, int32_t a, int32_t b, int32_t* dx,
                     int32_t* dy) {
  // The steps 0, 1 and 2 of the first factor mean left, middle and right. With a map 1024 wide and
  // a window 400 wide, 554 is left to share out, so dx is 35, 312 or 589, and 589 + 400 leaves 35
  // free on the right.
  const int32_t w = largeOuter.right - largeOuter.left + 1;
  const int32_t h = largeOuter.bottom - largeOuter.top + 1;
  *dx = ((mapW - w - 70) * a) / 2 + 35;
  *dy = ((mapH - h - 30) * b) / 2 + 95;
}

// --- Registers ---

bool IsConversationShown() { return !g_openWindows.empty(); }
CZNConvWindow* GetCurrentConversation() { return g_currentConversation; }
CZNMapObj* GetCurrentSpeaker() { return g_currentSpeaker; }
// The centre is written only when the object is an actor of the current conversation; otherwise
// the caller's value stays.
bool GetConversationActorCentre(const CZNMapObj* object, TPoint* centre) {
  const CZNConvWindow* conversation = g_currentConversation;
  if (!conversation || !conversation->IsActor(object)) return false;
  *centre = TPoint{conversation->ActorCentreX(), conversation->ActorCentreY()};
  return true;
}
const std::vector<CZNConvWindow*>& GetOpenConversations() { return g_openWindows; }

// The loop ends because each destructor takes its window off g_openWindows. A window still holding
// the game gives it back there too, and the script cache is cleared only after all windows are
// gone.
void CloseAllConversations() {
  while (!g_openWindows.empty()) {
    CZNConvWindow* window = g_openWindows.back();
    ForgetConvWindow(window);
    delete window;
  }
  ClearConvScriptCache();
}

// --- The window ---

CZNConvWindow::CZNConvWindow(int32_t horizontal, int32_t vertical) : CUITemplateDlg(GetAppDesktop()) {
  // The defaults come first, because loading may fail or fill only some keys. Both must precede
  // AcquireResources, which takes the font names from the layout.
  m_layout = DefaultConvLayout();
  LoadConvLayout(kConvLayoutFile, &m_layout);
  AcquireResources();

  // The map window's size is preferred, then the desktop's; the fixed size serves a run that has
  // neither.
  int32_t mapW = 1024, mapH = 768;
  CZNBasicGame* game = GetGame();
  if (game && game->GetMapWindow()) {
    const TShortRect& r = game->GetMapWindow()->Rect();
    mapW = r.right - r.left + 1;
    mapH = r.bottom - r.top + 1;
  } else if (Desktop()) {
    const TShortRect& r = Desktop()->Rect();
    mapW = r.right - r.left + 1;
    mapH = r.bottom - r.top + 1;
  }
  PlaceConvWindow(mapW, mapH, m_layout.largeOuter, horizontal, vertical, &m_dx, &m_dy);
  // The window has the large outer size from the start, and the small panel is only painted into
  // it. Growing later therefore needs no move or resize.
  TRect rect = m_layout.largeOuter;
  rect.OffsetBy(m_dx, m_dy);
  SetRect(ToShort(rect), false, false);
  // The window stays hidden until Show, so the caller can name actors with SetActor in between.
  SetStyle(GetStyle() & ~kUiVisible, false);
  m_large = false;
  m_currentPhrase = m_previousPhrase = -1;
  m_icon = nullptr;
  m_savedViewLock = 0;
  m_finished = 0;
  g_openWindows.push_back(this);
}

CZNConvWindow::~CZNConvWindow() {
  // A window deleted while it holds the game gives the game back first.
  if (m_shown && !m_finished) Finish();
  if (g_currentConversation == this) g_currentConversation = nullptr;
  g_currentSpeaker = nullptr;
  g_currentConversation = nullptr;
  g_openWindows.erase(std::remove(g_openWindows.begin(), g_openWindows.end(), this), g_openWindows.end());
  ForgetConvWindow(this);
  // The controls were given the window's fonts and buffers, so they go before the fonts are
  // released.
  DeleteControls();
  ReleaseResources();
}

// Load errors are not passed on. Paint leaves out a missing background, and BodyFontLineHeight has
// a height for a missing font.
void CZNConvWindow::AcquireResources() {
  const char* err = nullptr;
  m_smallBackground = AcquireSharedBitmap(kSmallBackground, &err);
  m_largeBackground = AcquireSharedBitmap(kLargeBackground, &err);
  m_captionFont = AcquireFont(m_layout.captionFont);
  m_bodyFont = AcquireFont(m_layout.bodyFont);
}

void CZNConvWindow::ReleaseResources() {
  ReleaseFont(m_captionFont);
  ReleaseFont(m_bodyFont);
  m_captionFont = m_bodyFont = nullptr;
  ReleaseSharedBitmap(m_smallBackground);
  ReleaseSharedBitmap(m_largeBackground);
  m_smallBackground = m_largeBackground = nullptr;
  ReleaseSharedBitmap(m_defaultIcon);
  m_defaultIcon = nullptr;
  for (SharedBitmap*& icon : m_actorIcons) {
    ReleaseSharedBitmap(icon);
    icon = nullptr;
  }
}

// Loads the conversation, binds its actors to objects of the map and starts the flow, but neither
// shows the window nor takes the game; that is left to Show. A conversation that is not found is
// no error here, and the answer is null all the same.
const char* CZNConvWindow::Init(const char* name) {
  bool isGame = false;
  const std::string path = FindConversationFile(name ? name : "", &isGame);
  if (!path.empty()) {
    LoadConversation(path.c_str(), isGame ? (kConvLoadTranslate | kConvLoadGame) : kConvLoadTranslate, nullptr,
                     kConvUnboundedError);
  }
  // A conversation found nowhere still has its name: its keys are its own.
  if (m_name.empty() && name) m_name = name;
  CursorManager::SetCursor("default");

  // These three run parallel to m_actors, and the actor number of a phrase indexes them all. They
  // must keep one length.
  const size_t n = m_actors.size();
  m_actorObjects.assign(n, nullptr);
  m_actorIcons.assign(n, nullptr);
  m_actorNames.assign(n, std::string());
  if (NameRegistry* registry = GetNamedObjectsRegistry()) {
    for (size_t i = 0; i < n; ++i) {
      CZNAQuery* query = nullptr;
      if (registry->Find(m_actors[i], &query) || !query) continue;
      query->Compact();
      const ObjList& result = query->GetResult();
      // An actor is bound only if its name stands for exactly one object. With none or several the
      // slot stays null, and SetActor can fill it.
      if (result.Count() != 1) continue;
      m_actorObjects[i] = dynamic_cast<CZNMapObj*>(GetObjectByHandle(result.handles.front()));
    }
  }
  StartFlow();
  // The keyboard focus goes to the new window unless another conversation
  // is on screen (it keeps the keys; Show gives them to this one later).
  if (Desktop() && !g_currentConversation) Desktop()->SetFocus(this);
  OnCreate();
  return nullptr;
}

// Changes the first actor of that name and returns null, or an error if there is none. The object
// is always replaced, even by null, while a null icon file or display name keeps what was set.
const char* CZNConvWindow::SetActor(const char* actorName, CZNMapObj* object, const char* iconFile,
                                    const char* displayName) {
  const std::string wanted = actorName ? actorName : "";
  for (size_t i = 0; i < m_actors.size(); ++i) {
    if (m_actors[i] != wanted) continue;
    // The actor list may be longer than the parallel lists, for example when Init has not sized
    // them yet; they catch up before the slot is used.
    if (i >= m_actorObjects.size()) {
      m_actorObjects.resize(m_actors.size(), nullptr);
      m_actorIcons.resize(m_actors.size(), nullptr);
      m_actorNames.resize(m_actors.size());
    }
    m_actorObjects[i] = object;
    // An empty file name names no picture: the speaker shows its own.
    if (iconFile && *iconFile) {
      const char* err = nullptr;
      SharedBitmap* icon = AcquireSharedBitmap(iconFile, &err);
      if (!icon) GetLog()->Error("SetActor: Icon bitmap not found ('%s')!", iconFile);
      // The new picture is acquired before the old one is released, so naming the same file again
      // does not drop the bitmap in between. A missing file leaves the slot null, and Rebuild
      // falls back to the icon of the object's class.
      ReleaseSharedBitmap(m_actorIcons[i]);
      m_actorIcons[i] = icon;
    }
    if (displayName) m_actorNames[i] = displayName;
    return nullptr;
  }
  return ERR_BADPARAMS;
}

void CZNConvWindow::SetDefaultActor(const char* name, const char* iconFile) {
  m_defaultName = name ? name : "";
  ReleaseSharedBitmap(m_defaultIcon);
  m_defaultIcon = nullptr;
  // No file (or an empty name) means a narrator without a picture; only a
  // named file that is missing is worth a log line.
  if (!iconFile || !*iconFile) return;
  const char* err = nullptr;
  m_defaultIcon = AcquireSharedBitmap(iconFile, &err);
  if (!m_defaultIcon) GetLog()->Error("SetActor: Icon bitmap not found ('%s')!", iconFile);
}

bool CZNConvWindow::IsActor(const CZNMapObj* object) const {
  // Unbound actors are stored as null, so without this test a null object would be found among
  // them.
  if (!object) return false;
  return std::find(m_actorObjects.begin(), m_actorObjects.end(), object) != m_actorObjects.end();
}

// Takes the game over for this conversation: pause, player input, keyboard and view. What it finds
// is stored in members so that Finish can put it back, and each part must be saved before it is
// changed.
void CZNConvWindow::Show() {
  g_currentConversation = this;
  m_shown = 1;
  SetStyle(GetStyle() | kUiTransparent | kUiVisible, false);

  CZNBasicGame* game = GetGame();
  m_pauseFlag = 0;
  if (g_constIni) g_constIni->GetInt("GamePlay", "ConversationPause", &m_pauseFlag);
  if (m_pauseFlag && game) {
    game->Pause(0);
    game->HidePauseMenu();
  }
  // Blocks the input only if nobody has done so already. The flag tells Finish whether the block
  // is this window's to lift.
  if (!IsPlayerInputBlocked()) {
    m_inputWasBlocked = 0;
    BlockPlayerInput(true, false);
  } else {
    m_inputWasBlocked = 1;
  }
  // Without a message queue (a run with no screen) the panel is built at
  // once.
  const bool rebuildNow = !Desktop();
  if (!rebuildNow) {
    // The panel is built when this message arrives, so with a desktop the controls do not exist
    // yet when Show returns.
    PostWindowMessage(this, kConvRebuildMessage, 0, 0, 0);
    Desktop()->SetFocus(this);
  }

  if (g_view) {
    m_savedView = g_view->GetViewport();
    m_viewSaved = true;
  }
  if (CZNZoomMap* zoom = GetZoomMap()) zoom->Hide();

  // The centre is the mean position of the bound actors, summed in 64 bits so that large
  // coordinates cannot overflow.
  int64_t sumX = 0, sumY = 0;
  int32_t count = 0;
  for (CZNMapObj* actor : m_actorObjects) {
    if (!actor) continue;
    const CZNScriptObj* s = ScriptObjOf(actor);
    const TPoint p = s ? s->GetEffectivePos() : actor->GetPos();
    sumX += p.x;
    sumY += p.y;
    ++count;
  }
  // Without a bound actor there is no centre, so the view is neither moved nor locked and nobody
  // turns.
  if (!count) {
    if (rebuildNow) Rebuild();
    return;
  }
  m_actorCentreX = static_cast<int32_t>(sumX / count);
  m_actorCentreY = static_cast<int32_t>(sumY / count);
  const TPoint centre{m_actorCentreX, m_actorCentreY};
  if (g_view) {
    const CZNMap* map = GetCurrentMap();
    const int32_t sx = m_actorCentreX;
    // Map y is shortened on screen by 181/256, about 0.707, and the ground's height lifts the
    // point: y 1000 on ground of height 20 gives 707 - 20 = 687.
    const int32_t sy = ((m_actorCentreY * 181) >> 8) - (map ? map->GetHeight(centre) : 0);
    const TRect& v = g_view->GetViewport();
    const int64_t ddx = sx - (v.left + v.right) / 2, ddy = sy - (v.top + v.bottom) / 2;
    // The view jumps only if the actors are more than 250 from its middle. Offsets of 150 and 200
    // give exactly 250 and leave it where it is.
    if (IntSqrt64(static_cast<uint64_t>(ddx * ddx + ddy * ddy)) > 250) g_view->CenterOn(sx, sy, nullptr);
  }
  if (game) {
    m_savedViewLock = game->IsViewLocked() ? 1 : 0;
    game->SetViewLocked(true);
  }
  for (CZNMapObj* actor : m_actorObjects) {
    if (!actor) continue;
    // An actor in the middle of an animation is not turned. One standing exactly on the centre has
    // no direction to face, as happens with a single actor.
    if (actor->IsAnimDone() && !(actor->x == centre.x && actor->y == centre.y)) actor->FaceTo(centre);
    actor->UpdateVisualPos();
  }
  if (rebuildNow) Rebuild();
}

// Gives back what Show took. It runs when the flow ends, when there is nothing to say, or from the
// destructor of a window still shown; the finished flag then makes mouse, space bar and waiting
// rebuild messages do nothing.
void CZNConvWindow::Finish() {
  StopVoices();
  m_finished = 1;
  if (g_environment) g_environment->SetIntValue(ConvKey("/IsFinished"), 1);
  SetSpeaker(nullptr);
  CZNBasicGame* game = GetGame();
  if (m_pauseFlag && game) game->Resume(0);
  m_pauseFlag = 0;
  if (game) game->SetViewLocked(m_savedViewLock != 0);
  // If the input was blocked before Show, the block belongs to someone else and stays.
  if (!m_inputWasBlocked) {
    BlockPlayerInput(false, true);
  }
  m_inputWasBlocked = 1;  // given back once
  // Another conversation may have been shown since, and its entry must not be wiped.
  if (g_currentConversation == this) g_currentConversation = nullptr;
  for (CZNMapObj* actor : m_actorObjects) {
    if (actor && !actor->IsAnimDone()) actor->UpdateVisualPos();
  }
  if (m_restoreView && m_viewSaved && g_view) g_view->SetViewport(m_savedView, nullptr);
}

// The name given by SetActor comes first, then the bound script object's own name, which is
// returned without translation. A phrase without a valid actor uses the default name.
std::string CZNConvWindow::SpeakerName(int32_t phrase) const {
  if (phrase < 0 || phrase >= static_cast<int32_t>(m_phrases.size())) return m_defaultName;
  const int32_t actor = m_phrases[phrase].actor;
  std::string name;
  CZNMapObj* object = nullptr;
  if (actor < 0 || actor >= static_cast<int32_t>(m_actorNames.size())) {
    name = m_defaultName;
  } else {
    name = m_actorNames[actor];
    object = m_actorObjects[actor];
  }
  if (name.empty() && object) {
    if (const CZNScriptObj* s = ScriptObjOf(object)) return s->GetUserName();
  }
  if (g_localTranslation) name = g_localTranslation->Translate(name.c_str(), "");
  return name;
}

// The hover pointer names one of the children, so it is cleared first. The loop relies on a
// deleted child leaving its parent, and the buffers go last because the controls use them.
void CZNConvWindow::DeleteControls() {
  m_hovered = nullptr;
  while (CWindow* child = FirstChild()) delete child;
  for (char16_t* buffer : m_buffers) delete[] buffer;
  m_buffers.clear();
}

// Puts one text at the cursor and moves the cursor below it. The cursor is relative to the window,
// while control rectangles are absolute, hence the window's corner is added here and taken off
// again at the end.
void CZNConvWindow::AddPhraseText(TPoint* cursor, uint8_t red, uint8_t green, uint8_t blue, int32_t phrase,
                                  uint32_t id, bool choice) {
  const TShortRect& w = Rect();
  const TRect& inner = InnerRect();
  TShortRect r;
  r.left = static_cast<int16_t>(w.left + cursor->x);
  r.top = static_cast<int16_t>(w.top + cursor->y);
  // The cursor starts 5 inside the area and the width is cut by 10, which leaves the same margin
  // on the right: in the default panel the text runs from 105 to 382, and the area ends at 387.
  r.right = static_cast<int16_t>(r.left + (inner.right - inner.left) - 10);
  // A provisional height, tall enough to break the text into lines; the true height follows from
  // the line count.
  r.bottom = static_cast<int16_t>(r.top + 1023);
  auto* text = new CUITextW(this, &r, kUiTransparent | kUiVisible | kUiColorUpdate | kUiColorAware | 0x800000, id, 0);
  auto* buffer = new char16_t[kTextBufferChars]();
  m_buffers.push_back(buffer);
  text->SetBuffer(buffer, kTextBufferChars, m_bodyFont, nullptr, 0);
  const uint32_t colour = (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
  text->SetColors(&colour, nullptr, nullptr);
  const CZNConvPhrase& p = m_phrases[phrase];
  text->SetText(choice && !p.choiceText.empty() ? p.choiceText.c_str() : p.text.c_str(), false);
  // An empty text still takes one row. Three lines of height 16 end 48 below the top, and the next
  // text starts 8 further down.
  const int32_t lines = std::max<int32_t>(1, text->GetLineCount());
  r.bottom = static_cast<int16_t>(r.top + BodyFontLineHeight(m_bodyFont) * lines);
  text->SetRect(r, false, false);
  text->SetAnchorRect(r);  // the layout keeps the shrunk size
  cursor->y = r.bottom - w.top + 8;
  if (!choice) {
    // A new phrase silences the one before, even if it has no sound of its own. Choices make no
    // sound and stop none.
    StopVoices();
    if (!p.sound.empty() && g_soundManager)
      g_soundManager->PlaySound(p.sound.c_str(), 1, kConvVoiceSoundType, -1, -1, 0, 100);
  }
}

// Builds the panel anew from the flow's state: caption, picture and speaker first, then the
// current phrase and the choices. It deletes every child, so it must not run from inside a child's
// own notification.
void CZNConvWindow::Rebuild() {
  DeleteControls();
  const TRect& inner = InnerRect();
  TPoint cursor{inner.left + 5, inner.top};

  int32_t speaker = m_currentPhrase;
  // Before the first phrase is spoken, the first candidate decides whose name and picture are
  // shown. With no candidate either, the conversation ends at once.
  if (speaker == -1) {
    if (m_candidates.empty()) {
      Finish();
      GetLog()->Error("Conversation had no initial phrases!");
      return;
    }
    speaker = m_candidates.front();
  }
  const int32_t actor = m_phrases[speaker].actor;
  const bool hasActor = actor >= 0 && actor < static_cast<int32_t>(m_actorObjects.size());
  CZNMapObj* object = hasActor ? m_actorObjects[actor] : nullptr;

  const TShortRect& w = Rect();
  TRect caption = m_layout.caption;
  caption.OffsetBy(w.left, w.top);
  const TShortRect captionRect = ToShort(caption);
  auto* title = new CUITextW(this, &captionRect, 0x3800033, kConvIdCaption, 0);
  auto* titleBuffer = new char16_t[kTextBufferChars]();
  m_buffers.push_back(titleBuffer);
  title->SetBuffer(titleBuffer, kTextBufferChars, m_captionFont, nullptr, 0);
  title->SetColors(&kPhraseColour, nullptr, nullptr);
  title->SetText(SpeakerName(speaker).c_str(), false);

  // An actor without a picture of its own does not get the narrator's: it takes the icon of its
  // object's class, or none. The default picture is only for phrases without a valid actor.
  SharedBitmap* icon = hasActor ? m_actorIcons[actor] : m_defaultIcon;
  m_icon = icon ? icon->bitmap : nullptr;
  if (!m_icon && object) {
    if (CZNScriptClass* cls = object->GetScriptClass()) {
      if (SharedBitmap* classIcon = cls->GetIcon()) m_icon = classIcon->bitmap;
    }
  }
  SetSpeaker(object);
  new CUIControl(this, &captionRect, 3, kConvIdCaptionCover, 0, nullptr);

  if (m_currentPhrase != -1) AddPhraseText(&cursor, 255, 255, 255, m_currentPhrase, kConvIdPhrase, false);
  // A single candidate is not listed, since a click or the space bar leads on to it. The control
  // id is the index in m_candidates, which is what ApplyChoice expects back.
  if (m_candidates.size() >= 2) {
    for (size_t i = 0; i < m_candidates.size(); ++i)
      AddPhraseText(&cursor, 65, 255, 65, m_candidates[i], static_cast<uint32_t>(i), true);
  }
  // The cursor stands 8 below the last text, so this compares the text's end with the area.
  // Rebuild does not set the flag back, so the panel stays large for later, shorter phrases.
  if (!m_large && cursor.y - 8 > inner.bottom) {
    m_large = true;
    // The controls keep their places; the larger panel's area takes them.
  }
  Invalidate(nullptr, true);
  OnCreate();
  // The controls never keep the keys: the space bar is the window's.
  if (Desktop() && g_currentConversation == this) Desktop()->SetFocus(this);
}

// The order is the layering: background, darkened text area, picture, and then the controls
// through the base class.
void CZNConvWindow::Paint(CDC* dc, const TShortRect& clip) {
  const TShortRect& w = Rect();
  SharedBitmap* background = m_large ? m_largeBackground : m_smallBackground;
  const TRect& outer = OuterRect();
  if (background && background->bitmap) {
    CBitmap* bitmap = background->bitmap;
    // The colour of the top left pixel counts as transparent, here and for the picture below.
    const int32_t transparent = bitmap->GetPixel(0, 0);
    dc->Blit(bitmap, w.left + outer.left, w.top + outer.top, outer.right - outer.left + 1,
             outer.bottom - outer.top + 1, outer.left, outer.top, transparent, nullptr);
  }
  TRect inner = InnerRect();
  inner.OffsetBy(w.left, w.top);
  // Limits the pixel loop to the part being repainted. The loop reads back what is already drawn,
  // so it has to follow the background.
  inner.IntersectWith(TRect::FromShortRect(clip));
  for (int32_t y = inner.top; y <= inner.bottom; ++y) {
    for (int32_t x = inner.left; x <= inner.right; ++x) {
      const int32_t p = dc->GetPixel(x, y);
      // A negative value is no pixel, and such places are left alone.
      if (p >= 0) dc->SetPixel(x, y, DarkenConvPixel(static_cast<uint16_t>(p)));
    }
  }
  if (m_icon) {
    const TRect& image = m_layout.image;
    // The picture is centred in its box, not stretched: the default box has its middle at (49,
    // 81), so a 64 by 64 icon starts at (17, 49).
    const int32_t cx = w.left + (image.left + image.right) / 2, cy = w.top + (image.top + image.bottom) / 2;
    dc->Blit(m_icon, cx - m_icon->GetWidth() / 2, cy - m_icon->GetHeight() / 2, m_icon->GetWidth(),
             m_icon->GetHeight(), 0, 0, m_icon->GetPixel(0, 0), nullptr);
  }
  CUITemplateDlg::Paint(dc, clip);
}

// With a desktop the rebuild is posted, not called, because this runs from mouse and key handling
// and a rebuild deletes the very controls involved. When the flow has nothing further, the window
// finishes.
void CZNConvWindow::ApplyContinue() {
  if (ContinueFlow()) {
    if (Desktop()) PostWindowMessage(this, kConvRebuildMessage, 0, 0, 0);
    else Rebuild();
  } else {
    Finish();
  }
}

// The argument is the index in m_candidates, taken from the id of the clicked control.
void CZNConvWindow::ApplyChoice(int32_t m) {
  if (ChooseFlow(m)) {
    if (Desktop()) PostWindowMessage(this, kConvRebuildMessage, 0, 0, 0);
    else Rebuild();
  } else {
    Finish();
  }
}

void CZNConvWindow::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (m_finished) return;
  if (code == kLDownPassedUp && Desktop() && g_currentConversation == this) Desktop()->SetFocus(this);
  const size_t k = m_candidates.size();
  // With one candidate there is no choice on the panel to highlight.
  if (code == kPointerEnteredChild && k != 1) {
    CWindow* child = ChildFromPoint(point);
    auto* text = dynamic_cast<CUITextW*>(child);
    // Choice ids lie below kConvIdPhrase, so the caption and the phrase are not highlighted. The
    // cast makes a negative id large, which keeps it out as well.
    if (text && static_cast<uint32_t>(text->GetId()) < kConvIdPhrase) {
      m_hovered = text;
      text->SetColors(&kHoverColour, nullptr, nullptr);
      text->Invalidate(nullptr, true);
    } else {
      m_hovered = nullptr;
    }
  }
  if (code == kPointerLeftChild && m_hovered) {
    m_hovered->SetColors(&kChoiceColour, nullptr, nullptr);
    m_hovered->Invalidate(nullptr, true);
  }
  const TShortRect& w = Rect();
  TRect inner = InnerRect();
  inner.OffsetBy(w.left, w.top);
  const bool inside = point.x >= inner.left && point.x <= inner.right && point.y >= inner.top && point.y <= inner.bottom;
  if (inside) {
    // With fewer than two candidates a press anywhere in the text area continues, whether it hit a
    // text or the space between.
    if ((code == kUiLDown || code == kLDownPassedUp) && k < 2) {
      ApplyContinue();
      return;
    }
    // With a real choice the press must land on one of the choice texts; elsewhere it goes to the
    // base class.
    if (code == kLDownPassedUp && k >= 2) {
      auto* text = dynamic_cast<CUITextW*>(ChildFromPoint(point));
      if (text && static_cast<uint32_t>(text->GetId()) < kConvIdPhrase) {
        ApplyChoice(text->GetId());
        return;
      }
    }
  }
  CUITemplateDlg::OnMouseNotify(code, point);
}

void CZNConvWindow::OnNotify(uint32_t code, uintptr_t value1, uintptr_t) {
  // The window holds the keyboard while it is shown; the game menu's keys
  // (Esc, F10) still reach the game's key handling, as they do over the
  // map, so that a conversation never locks the player out of the menu.
  if ((code == kUiKeyDown || code == kUiKeyUp) && (value1 == kConvMenuKeyEsc || value1 == kConvMenuKeyF10)) {
    MapKeyToInput(code, static_cast<uint32_t>(value1), 0);
    return;
  }
  // Tested after the menu keys, so these still work on a window that has finished.
  if (m_finished) return;
  // The space bar continues only where a click would; it does not pick one of several choices.
  if (code == kUiKeyDown && value1 == 0x20 && m_candidates.size() < 2) ApplyContinue();
}

int32_t CZNConvWindow::OnMessage(HeapMessage* msg) {
  if (msg && msg->id == kConvRebuildMessage) {
    // A rebuild posted before the end may arrive after Finish; it is swallowed, so the finished
    // panel is not built again and no voice starts.
    if (!m_finished) Rebuild();
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}
