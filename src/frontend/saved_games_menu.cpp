/*
 * Lets the player save, load and delete games and replays in the current profile's folder, through
 * two modal dialogs built on a shared base. OpenSaveGameMenu and OpenLoadGameMenu replace the open
 * menu of their kind, whose constructor fills the list from disk. Files are addressed as folder,
 * row name and an extension chosen by m_kind, with the picture under the same path plus ".bmp". A
 * selection change runs LoadThumbnail and then ShowThumbnail, in that order. Questions are
 * answered by a later message, so deleting and overwriting happen in OnMessage, and file errors
 * end in ShowFileErrorMessage.
 */
#include "frontend/saved_games_menu.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "frontend/frontend_internal.h"
#include "frontend/game_menus.h"
#include "frontend/main_menu.h"
#include "frontend/menu_frame.h"
#include "frontend/profile.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/game_menu_hooks.h"
#include "game/hud/hover_description.h"
#include "game/hud/user_input.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/shell/save_game.h"
#include "game/view/game_wnd.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/system_window.h"
#include "os/time.h"
#include "sprites/color_routines.h"
#include "text/image.h"
#include "text/wide_font.h"
#include "ui/combo_box.h"
#include "ui/frame.h"
#include "ui/list.h"
#include "ui/message_box.h"
#include "ui/template_reader.h"
#include "ui/text_w.h"

const char CZNUISavedGamesMenu::s_className[] = "CZNUISavedGamesMenu";
const char CZNUISaveGameMenu::s_className[] = "CZNUISaveGameMenu";
const char CZNUILoadGameMenu::s_className[] = "CZNUILoadGameMenu";

namespace {

// At most one menu of each type is tracked. The open functions delete the tracked one first, and
// each destructor clears its pointer if it still refers to the dying menu, so a closed menu leaves
// nothing dangling.
CZNUISaveGameMenu* g_saveMenu = nullptr;
CZNUILoadGameMenu* g_loadMenu = nullptr;
std::string g_lastFileError;
uint32_t g_fileErrorCount = 0;
FileErrorBoxFn g_fileErrorBox = nullptr;

// The characters the name field refuses as they are typed (a leading minus
// makes the filter a list of refused characters).
const char16_t kNameFilter[] = u"-<>:\"/\\|?*";

// The loop ends at the shorter text, so the last comparison is true only when both end together:
// "SNR" matches "snr", but "sn" does not. The casts matter because tolower is undefined for
// negative char values.
bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Row texts come from strdup, so they go back through free and not delete. Clearing the pointer
// makes a repeated call harmless.
void SavedGamesMenuFreeItemText(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

int32_t LineHeight(CWideFont* font) {
  if (!font) return 0;
  // Zeroed first, so a metric that GetMetrics leaves unset adds nothing. The sum is cut to whole
  // pixels.
  float m[14] = {};
  font->GetMetrics(m);
  return static_cast<int32_t>(m[0] + m[4]);
}

// A row: "N|suffix" draws N left-aligned, clipped short of the suffix, and
// the suffix right-aligned; a text without "|" is drawn left-aligned.
void DrawSavedGameItem(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect) {
  const UIListItem* item = list->GetItem(index);
  if (!item || !item->text) return;
  const int32_t state = list->StateOf(index);
  // A background of -1 means none, and the row is then drawn over what is already there.
  if (list->BackPixel(state) != -1) dc->FillRect(rect, static_cast<uint32_t>(list->BackPixel(state)));
  CWideFont* font = list->GetFont();
  if (!font) return;
  const uint32_t colour = static_cast<uint32_t>(list->TextPixel(state));
  // Rectangles include their last row, hence the + 1. With top 10, bottom 29 and a line height of
  // 14 the text starts at 10 + (20 - 14) / 2 = 13.
  const int32_t y = rect.top + (rect.bottom - rect.top + 1 - LineHeight(font)) / 2;
  const char* bar = std::strchr(item->text, '|');
  if (!bar) {
    DrawTextW(dc, font, rect.left, y, item->text, -1, colour);
    return;
  }
  const int32_t rightWidth = MeasureTextW(font, bar + 1, -1);
  // The suffix is drawn before the clip is narrowed, which would otherwise cut it off. With right
  // at 199 and a width of 60 it covers columns 140 to 199, and the name may reach column 134,
  // leaving a gap of 5.
  DrawTextW(dc, font, rect.right + 1 - rightWidth, y, bar + 1, -1, colour);
  TShortRect clip;
  dc->GetClipRect(&clip);
  TShortRect left = rect;
  left.right = static_cast<int16_t>(rect.right - rightWidth - 5);
  // The name's area is intersected with the present clip, so that a row scrolled partly out of
  // view does not paint outside it. If nothing remains, the function returns before it has touched
  // the clip.
  left.left = std::max(left.left, clip.left), left.top = std::max(left.top, clip.top);
  left.right = std::min(left.right, clip.right), left.bottom = std::min(left.bottom, clip.bottom);
  if (left.right < left.left || left.bottom < left.top) return;
  dc->SetClipRect(left);
  const std::string name(item->text, static_cast<size_t>(bar - item->text));
  DrawTextW(dc, font, rect.left, y, name.c_str(), -1, colour);
  // The same drawing context goes on to draw other things, so the clip it arrived with is put
  // back.
  dc->SetClipRect(clip);
}

void MeasureSavedGameItem(CUISList* list, uint32_t, TShortPoint* size) {
  size->x = static_cast<int16_t>(list->Rect().right - list->Rect().left + 1);
  // A list without a font has a line height of 0, so the height is raised to 1 to keep rows from
  // being empty.
  size->y = static_cast<int16_t>(std::max(1, LineHeight(list->GetFont())));
}

// The name part of a display text: up to its first "|".
std::string NameOf(const char* text) {
  // "duel|suffix" gives "duel", a text without a bar is returned whole, and null gives an empty
  // name. The name field refuses "|", so the first bar of a typed name's row is the one that
  // starts the time suffix.
  const char* bar = text ? std::strchr(text, '|') : nullptr;
  return bar ? std::string(text, static_cast<size_t>(bar - text)) : std::string(text ? text : "");
}

void FocusMapWindow(CDesktop* desktop) {
  CZNBasicGame* game = GetGame();
  if (desktop && game && game->GetMapWindow()) desktop->SetFocus(game->GetMapWindow());
}

// The current profile's folder; "NOTFOUND" (logged) without a profile.
const char* ProfileFolderFor(const char* menu, std::string* folder) {
  // On failure the caller's string is left as it was.
  CZNPlayerProfile* profile = GetCurrentProfile();
  if (!profile || profile->folder.empty()) {
    frontend::Log("%s: no player profile is current (NOTFOUND)", menu);
    return ERR_NOTFOUND;
  }
  *folder = profile->folder;
  return nullptr;
}

}  // namespace

// ---- listing and texts ----

const char* SavedGameExtension(int32_t kind) {
  // Any other kind gets a placeholder extension and not an error. The load menu relies on this, as
  // it starts with kind 0 until an entry of its combo box is chosen.
  switch (kind) {
    case kSavedGameAdventure: return "adv";
    case kSavedGameScenario: return "snr";
    case kSavedGameReplay: return "dmo";
    default: return "xxx";
  }
}

const char* CheckSavedGameName(const std::string& name) {
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    // The loop runs one step past the end and pretends to find a "/" there, so that the last part
    // is tested like one that a slash ends. "a/b" fails at its slash, ".." fails at the end, and
    // "..a" passes. Bytes of 0x80 and above pass too, which lets UTF-8 names through.
    const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : '/';
    if (i < name.size() && (c == '\\' || c < 0x20 || c == 0x7F)) return ERR_BADPARAMS;
    if (c == '/') {
      if (i < name.size()) return ERR_BADPARAMS;
      if (name.compare(start, i - start, "..") == 0 && i - start == 2) return ERR_BADPARAMS;
      start = i + 1;
    }
  }
  return nullptr;
}

std::string SavedGameTimeSuffix(const SystemTime& time) {
  os::LocalTime t{time.year, time.month, time.day, time.hour, time.minute, time.second, time.millisecond,
                  time.dayOfWeek};
  const std::string date = os::FormatLocalTime(t, "%x").substr(0, 127);
  const std::string clock = os::FormatLocalTime(t, "%H:%M").substr(0, 127);
  // The leading bar is the separator that DrawSavedGameItem and NameOf split at. The date follows
  // the locale's own format, and the lengths are limited in bytes.
  return ("|" + date + " (" + clock + ")").substr(0, 255);
}

namespace {

// Year, month, day, hour, minute and second (not the day of week or the
// milliseconds): > 0 when a is newer; files without a time are oldest.
int32_t CompareTimes(const SavedGameEntry& a, const SavedGameEntry& b) {
  if (a.hasTime != b.hasTime) return a.hasTime ? 1 : -1;
  if (!a.hasTime) return 0;
  // Ordered from the largest unit to the smallest, so the first field that differs settles the
  // comparison.
  const uint16_t ka[] = {a.time.year, a.time.month, a.time.day, a.time.hour, a.time.minute, a.time.second};
  const uint16_t kb[] = {b.time.year, b.time.month, b.time.day, b.time.hour, b.time.minute, b.time.second};
  for (size_t i = 0; i < 6; ++i)
    if (ka[i] != kb[i]) return ka[i] > kb[i] ? 1 : -1;
  return 0;
}

}  // namespace

bool SavedGameNewer(const SavedGameEntry& a, const SavedGameEntry& b) {
  const int32_t c = CompareTimes(a, b);
  // Puts the newest first and breaks equal times by name in rising order. Equal entries compare
  // false both ways, as std::sort requires.
  return c != 0 ? c > 0 : a.name < b.name;
}

void ListSavedGames(const std::string& folderPattern, const char* extension, std::vector<SavedGameEntry>* out) {
  out->clear();
  // The search takes the folder without its final slash, while the file paths further down are
  // built from folderPattern and need it. A search that fails at once simply leaves the list
  // empty.
  std::string folder = folderPattern;
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  FileFindData record;
  for (const char* err = FileFindFirst(&record, folder.c_str()); !err; err = FileFindNext(&record)) {
    if ((record.attributes & FILE_ATTR_DIRECTORY) || !record.name) continue;
    // The last dot decides, so the picture "duel.adv.bmp" has the extension "bmp" and is not
    // listed beside "duel.adv".
    const char* dot = std::strrchr(record.name, '.');
    if (!dot || !SameNoCase(dot + 1, extension)) continue;
    SavedGameEntry entry;
    entry.name.assign(record.name, static_cast<size_t>(dot - record.name));
    entry.text = entry.name;
    const std::string path = folderPattern + record.name;
    // Null means success. A file whose time cannot be read is still listed, without a suffix, and
    // sorts behind those that have one.
    if (!GetFileWriteTime(path.c_str(), &entry.time)) {
      entry.hasTime = true;
      entry.text += SavedGameTimeSuffix(entry.time);
    }
    out->push_back(std::move(entry));
  }
  FileFindClose(&record);
  std::sort(out->begin(), out->end(), SavedGameNewer);
}

std::string FileErrorSentence(const char* error) {
  static const struct {
    const char* name;
    const char* text;
  } kSentences[] = {
      {ERR_NOTENOUGHMEM, "Not enough memory to complete the operation."},
      {ERR_READFAIL, "Generic read failure."},
      {ERR_WRITEFAIL, "Generic write failure."},
      {ERR_EOF, "Operation passed the end of file."},
      {ERR_BADOPENMODE, "Bad open mode."},
      {ERR_TRUNCFAIL, "Cannot truncate file."},
      {ERR_TOOMANYOPENFILES, "Too many open files."},
      {ERR_BADVOLUME, "Bad volume."},
      {ERR_UNKNOWNPID, "Unknown PID."},
      {ERR_SHARING, "File sharing error."},
      {ERR_FLUSHFAIL, "Cannot flush file."},
      {ERR_NOMOREFILES, "No more files."},
      {ERR_NOTREADY, "Not ready."},
      {ERR_SEEKFAIL, "Seek fail. This may be caused by a corrupt savegame file."},
      {ERR_FILENOTFOUND, "The specified file cannot be found. Check the spelling."},
      {ERR_BADFILEFORMAT, "Bad file format. This may be caused by a corrupt savegame file."},
      {ERR_OPENFAIL, "Cannot open file. This may be caused by a corrupt savegame file."},
      {ERR_PATHNOTFOUND, "The specified path cannot be found. Check the spelling."},
      {ERR_ACCESSDENIED, "Access to this file was denied."},
      {ERR_FILEEXIST, "A file with the same name already exists and cannot be overwritten."},
      {ERR_VOLUMENOTFOUND, "The specified disk volume cannot be found."},
      {ERR_WRITEPROTECTED, "The file is write protected and cannot be overwritten."},
      {ERR_DISKFULL, "The specified disk is full. Free more space and try again."},
      {ERR_ALREADYEXISTS, "A file with the specified name already exists."},
      {ERR_BADPARAMS, "The specified file name and/or path is invalid."},
  };
  if (!error) return std::string();
  // Error names are compared by identity, as every layer hands out the
  // same static strings.
  for (const auto& s : kSentences)
    if (s.name == error) return s.text;
  // Errors without a sentence still show their name: ERR_NOTFOUND is not in the table and gives
  // "Error (NOTFOUND).".
  return std::string("Error (") + error + ").";
}

void ShowFileErrorMessage(const char* error) {
  // Null means success, so callers can pass a result straight in without testing it.
  if (!error) return;
  const std::string sentence = FileErrorSentence(error);
  // The text and the count are recorded before a box opens, so they are there even when a
  // replacement box takes over the display.
  g_lastFileError = frontend::Translate(sentence.c_str(), "");
  ++g_fileErrorCount;
  frontend::Log("File error: %s", g_lastFileError.c_str());
  if (g_fileErrorBox) {
    g_fileErrorBox(g_lastFileError.c_str());
    return;
  }
  RunModalMessageBox(FrontEndDesktop(), "MenuIni/TransErr.ini", g_lastFileError.c_str(), 666, nullptr, nullptr,
                     g_uiBasicControlTypes, nullptr);
}

// A non-null function replaces the modal message box, and null brings it back.
void SetFileErrorBox(FileErrorBoxFn box) { g_fileErrorBox = box; }

const std::string& GetLastFileErrorMessage() { return g_lastFileError; }
uint32_t GetFileErrorMessageCount() { return g_fileErrorCount; }
void ResetFileErrorMessages() {
  g_lastFileError.clear();
  g_fileErrorCount = 0;
}

// ---- the shared menu ----

CZNUISavedGamesMenu::CZNUISavedGamesMenu(const char* layout, const std::string& folder, int32_t kind,
                                         int32_t context)
    : CUITemplateDlg(FrontEndDesktop()), m_folder(folder + "/"), m_kind(kind), m_context(context) {
  // Remembers whether this menu really took hold of the pause, so that the destructor releases
  // only what was taken here.
  m_holdsPause = HoldGamePause();
  // A layout that fails to load is logged and the menu is built anyway. Its controls may then be
  // missing, which is why later code tests what FindChildAs and List return.
  if (const char* err = LoadLayout(layout, nullptr, nullptr, GameControlRegistry))
    frontend::Log((std::string(layout) + ": %s").c_str(), err);
  BindHoverDescription(this, kSgDescription, kTitleOrnamentLeft, kTitleOrnamentRight);
  ModifyStyle(kUiModal, 0, false);
  CUITemplateDlg::OnCreate();
  if (CUISList* list = List()) {
    list->SetCallbacks(DrawSavedGameItem, MeasureSavedGameItem);
    // Must be set before the first row goes in, because rows carry strdup'd texts that this
    // callback frees.
    list->SetFreeCallback(SavedGamesMenuFreeItemText);
  }
}

CZNUISavedGamesMenu::~CZNUISavedGamesMenu() {
  UnbindHoverDescription(this);
  // The button shows the bitmap without owning it, so the button goes first and the picture after
  // it.
  delete m_thumbnailControl;
  m_thumbnailControl = nullptr;
  FreeThumbnail();
  if (m_holdsPause && GetGame()) ReleaseGamePause();
  CZNBasicGame* game = GetGame();
  // A menu opened from a running or finished game toggles the game menu as it goes. Save and a
  // successful load set m_context to kSavedFromNowhere beforehand to prevent that.
  if ((m_context == kSavedFromGame || m_context == kSavedFromEndGame) && game && game->GetInput())
    game->GetInput()->ToggleGameMenu();
  FocusMapWindow(Desktop());
}

void CZNUISavedGamesMenu::OnMouseNotify(uint32_t code, TShortPoint point) {
  HoverDescriptionMouse(this, code, point);
  CUITemplateDlg::OnMouseNotify(code, point);
}

CUISList* CZNUISavedGamesMenu::List() { return FindChildAs<CUISList>(kSgList); }

void CZNUISavedGamesMenu::FreeThumbnail() {
  // The picture of the game view belongs to the save menu's m_view. Here it is only let go, since
  // deleting it would free it twice.
  if (m_thumbnail != m_viewThumbnail) delete m_thumbnail;
  m_thumbnail = nullptr;
}

void CZNUISavedGamesMenu::EnableChild(uint32_t id, bool on) {
  // Enabled means that kUiDisabled is absent, so the flag moves between the style bits to set and
  // the bits to clear.
  frontend::ChildStyle(this, id, on ? 0 : kUiDisabled, on ? kUiDisabled : 0);
}

// Returns false and leaves the name alone when the list is missing or no row is selected. Only the
// first selected row counts.
bool CZNUISavedGamesMenu::SelectedName(std::string* name) {
  CUISList* list = List();
  const int32_t index = list ? list->GetFirstSelected() : -1;
  const UIListItem* item = index >= 0 ? list->GetItem(static_cast<uint32_t>(index)) : nullptr;
  if (!item) return false;
  *name = NameOf(item->text);
  return true;
}

void CZNUISavedGamesMenu::FillFileList() {
  CUISList* list = List();
  if (!list) return;
  // Notifications are muted while rows come and go, so that no selection handler sees a
  // half-filled list. The earlier value is restored, not 0, so this also works inside another
  // muted stretch. Callers have to choose a row and refresh the picture themselves.
  const int32_t mute = UINotifyMute;
  UINotifyMute = 1;
  list->DeleteItems(0, list->GetCount(), false);
  std::vector<SavedGameEntry> entries;
  ListSavedGames(m_folder, SavedGameExtension(m_kind), &entries);
  for (size_t i = 0; i < entries.size(); ++i)
    list->InsertItem(strdup(entries[i].text.c_str()), nullptr, 0, 0, list->GetCount(), i + 1 == entries.size());
  UINotifyMute = mute;
}

// Replaces m_thumbnail with the selected game's picture. The button on screen may still refer to
// the old bitmap, so ShowThumbnail has to follow before anything is painted.
const char* CZNUISavedGamesMenu::LoadThumbnail() {
  std::string name;
  if (!SelectedName(&name)) {
    FreeThumbnail();
    return nullptr;
  }
  const std::string path = m_folder + name + "." + SavedGameExtension(m_kind) + ".bmp";
  const char* err = nullptr;
  CBitmap* bitmap = LoadBitmapFile(path.c_str(), &err, false);
  // On failure the previous picture is dropped as well, so that one game is never shown with the
  // picture of another. A bitmap returned together with an error is deleted here.
  if (err || !bitmap) {
    delete bitmap;
    FreeThumbnail();
    return err ? err : ERR_UNKNOWN;
  }
  FreeThumbnail();
  m_thumbnail = bitmap;
  return nullptr;
}

void CZNUISavedGamesMenu::ShowThumbnail() {
  // The area to repaint is that of the old button, or the whole dialog if there was none. It has
  // to be read before the button is deleted.
  TShortRect area = m_thumbnailControl ? m_thumbnailControl->Rect() : Rect();
  delete m_thumbnailControl;
  m_thumbnailControl = nullptr;
  CWindow* frame = FindChild(static_cast<int32_t>(kSgThumbFrame));
  if (m_thumbnail && frame) {
    const TShortRect f = frame->Rect();
    // Both edges are included, so the button is 200 by 150 pixels, the size of a captured view.
    // For a frame at left 100 it covers columns 102 to 301.
    const TShortRect r{static_cast<int16_t>(f.left + 2), static_cast<int16_t>(f.top + 2),
                       static_cast<int16_t>(f.left + 201), static_cast<int16_t>(f.top + 151)};
    auto* button = new CUIImgButton(this, &r, kUiVisible, 0, 0);
    // The button shows the menu's bitmap without owning it.
    auto* image = new CBitmapImage();
    image->SetBitmap(m_thumbnail, 1, 1, false);
    button->SetImage(image, "AAAAA");
    m_thumbnailControl = button;
    area = r;
    // Laying the new button out focuses the dialog: the control that had
    // the keyboard (the name field, where the player types) keeps it, and
    // its focus notification stays muted as when the menu gave it.
    CDesktop* desktop = Desktop();
    CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
    CUITemplateDlg::OnCreate();
    if (desktop && focus && desktop->GetFocus() != focus) {
      const int32_t mute = UINotifyMute;
      UINotifyMute = 1;
      desktop->SetFocus(focus);
      UINotifyMute = mute;
    }
  }
  Invalidate(&area, true);
}

const char* CZNUISavedGamesMenu::DeleteSelectedGame() {
  CUISList* list = List();
  std::string name;
  if (!list || !SelectedName(&name)) return nullptr;
  const int32_t index = list->GetFirstSelected();
  const std::string game = m_folder + name + "." + SavedGameExtension(m_kind);
  const std::string picture = game + ".bmp";
  // The picture goes first, and a missing one is no obstacle. Any other failure stops here, while
  // the game itself is still untouched.
  const char* err = FileDelete(picture.c_str());
  if (err && err != ERR_NOTFOUND && err != ERR_FILENOTFOUND) return err;
  err = FileDelete(game.c_str());
  // The list is read again even if deleting the game failed, so that it shows what is on disk. The
  // error is still returned at the end.
  FillFileList();
  const int32_t count = static_cast<int32_t>(list->GetCount());
  if (count > 0) {
    // The same position is selected again, which now holds the row that moved up. After deleting
    // row 4 of rows 0 to 4, four remain and row 3 is taken.
    const int32_t again = index < count ? index : count - 1;
    list->SetCurrent(again, false, true);
    list->SelectOnly(again, true, true);
  }
  // Called directly because the refill was muted, and because an emptied list has no row to select
  // but still needs its buttons and picture updated.
  OnSelectionChanged();
  return err;
}

// The base has nothing to update. DeleteSelectedGame and OnMessage call this virtually and so
// reach the save or load menu's own version.
const char* CZNUISavedGamesMenu::OnSelectionChanged() { return nullptr; }

int32_t CZNUISavedGamesMenu::OnMessage(HeapMessage* msg) {
  // The sender's pointer is a window only when its kind says so, hence the test before the cast.
  CWindow* sender = msg->sender.kind == kMsgAddrWindow ? reinterpret_cast<CWindow*>(msg->sender.ptr) : nullptr;
  if (sender && sender->GetId() == static_cast<int32_t>(kSgList) && msg->id == kListMsgSelection) {
    OnSelectionChanged();
    return 0;
  }
  if (msg->id == kMenuMsgAnswer) {
    // param2 brings back the id given to AskQuestion, which tells what question was answered.
    // Whatever the answer, the menu is then shown again and takes the focus.
    if (msg->param1 == kAnswerYes && msg->param2 == kSgDelete) ShowFileErrorMessage(DeleteSelectedGame());
    ModifyStyle(kUiVisible, 0, true);
    if (Desktop()) Desktop()->SetFocus(this);
    return 0;
  }
  if (msg->id == kUiMsgNotify) {
    switch (static_cast<uint32_t>(msg->param1)) {
      case kSgDelete: {
        std::string name;
        // This only asks. The deletion waits for the answer message above.
        if (SelectedName(&name)) AskQuestion(this, "Delete this saved game?", kSgDelete);
        return 0;
      }
      case kSgCancel: Close(0); return 0;
      default: break;
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}

// ---- the save menu ----

CZNUISaveGameMenu::CZNUISaveGameMenu(const std::string& folder, int32_t kind, int32_t context)
    : CZNUISavedGamesMenu("menuini/SaveGame.ini", folder, kind, context) {
  FillFileList();
  CaptureViewThumbnail();
  ShowThumbnail();
  auto* field = FindChildAs<CUITextW>(kSgName);
  if (field) field->SetCharFilter(kNameFilter);
  CUISList* list = List();
  if (list && list->GetCount() > 0) {
    // Row 0 is the newest game, so its name is offered first and accepting it overwrites that game
    // after a question.
    if (field) field->SetText(NameOf(list->GetItem(0)->text).c_str(), true);
    list->SetCurrent(0, false, true);
    list->SelectOnly(0, true, true);
  }
  if (field && Desktop()) {
    // The field's focus notification would clear the selection just made;
    // the player's own later clicks into the field do.
    const int32_t mute = UINotifyMute;
    UINotifyMute = 1;
    Desktop()->SetFocus(field);
    UINotifyMute = mute;
  }
  if (context != kSavedFromMainMenu) frontend::CentreOnDesktop(this);
  // Delete starts disabled and is enabled by OnSelectionChanged once a row is picked.
  EnableChild(kSgDelete, false);
}

CZNUISaveGameMenu::~CZNUISaveGameMenu() {
  if (g_saveMenu == this) g_saveMenu = nullptr;
  // m_view dies with this class's members, before the base destructor runs. The button and
  // m_thumbnail may both refer to it, so they are cleared here. m_viewThumbnail is reset only
  // after FreeThumbnail, which needs it to recognise a picture it must not delete.
  delete m_thumbnailControl;
  m_thumbnailControl = nullptr;
  FreeThumbnail();
  m_viewThumbnail = nullptr;
}

void CZNUISaveGameMenu::CaptureViewThumbnail() {
  m_showingView = true;
  FreeThumbnail();
  // Later calls reuse the first picture. By then the menu is on screen and a new one would show
  // it.
  if (m_view) {
    m_thumbnail = m_view.get();
    return;
  }
  // The main window's frame holds the game view as last presented; the
  // picture is taken once, when the menu opens, so that the menu itself is
  // not in it.
  CSystemWindow* window = Desktop() ? Desktop()->GetMainWindow() : nullptr;
  if (!window) window = GetAppMainWindow();
  CBitmap* screen = window ? window->GetBackBuffer() : nullptr;
  // Only a back buffer of pixel type 3, the type the picture is created with, is used. Otherwise
  // the menu goes on without a picture.
  if (!screen || screen->GetPixelType() != 3 || screen->GetWidth() < 1 || screen->GetHeight() < 1) return;
  auto picture = std::make_unique<CBitmap>();
  if (picture->Create(200, 150, 3, nullptr, -1, 0)) return;
  // The whole back buffer is scaled to 200 by 150 whatever its shape. The corner (199, 149) is the
  // last pixel included.
  StretchBitmapFiltered(picture.get(), TShortPoint{0, 0}, TShortPoint{199, 149}, screen, screen->GetRect(),
                        picture->GetRect());
  m_view = std::move(picture);
  m_viewThumbnail = m_view.get();
  m_thumbnail = m_view.get();
}

const char* CZNUISaveGameMenu::LoadThumbnail() {
  if (m_thumbnail == m_viewThumbnail) m_thumbnail = nullptr;
  std::string name;
  // Cleared as soon as a row is selected, even if its picture then fails to load, so that a move
  // to the name field brings the view back.
  if (SelectedName(&name)) m_showingView = false;
  return CZNUISavedGamesMenu::LoadThumbnail();
}

const char* CZNUISaveGameMenu::OnSelectionChanged() {
  std::string name;
  if (SelectedName(&name)) {
    if (auto* field = FindChildAs<CUITextW>(kSgName)) {
      // Muted, because a notification from the field could undo the selection that is being copied
      // into it.
      const int32_t mute = UINotifyMute;
      UINotifyMute = 1;
      const char* err = field->SetText(name.c_str(), true);
      UINotifyMute = mute;
      if (err) return err;
    }
    LoadThumbnail();
    EnableChild(kSgDelete, true);
  } else {
    EnableChild(kSgDelete, false);
    // With no row left, the picture returns to the view that would be saved. The test skips the
    // work if it is already showing.
    if (!m_showingView) CaptureViewThumbnail();
  }
  ShowThumbnail();
  return nullptr;
}

std::string CZNUISaveGameMenu::NameFieldText() {
  auto* field = FindChildAs<CUITextW>(kSgName);
  char text[2048];
  // A missing field and a failed GetText both give an empty text. SaveToFile reads the field
  // itself so that it can report those cases as an error.
  if (!field || field->GetText(text, sizeof text)) return std::string();
  return text;
}

const char* CZNUISaveGameMenu::SaveToFile() {
  auto* field = FindChildAs<CUITextW>(kSgName);
  char text[2048];
  if (!field || field->GetText(text, sizeof text)) return ERR_BADPARAMS;
  const std::string name = text;
  if (const char* err = CheckSavedGameName(name)) return err;
  // Switches from a selected game's old picture to the current view, so the file gets the picture
  // of the game being saved.
  CaptureViewThumbnail();
  const std::string path = m_folder + name + "." + SavedGameExtension(m_kind);
  const char* err = m_kind == kSavedGameReplay ? SaveReplay(path.c_str()) : SaveGame(path.c_str());
  if (err) return err;
  // The picture follows the game it shows: a failed save keeps the old
  // game with its old picture.
  if (m_thumbnail) {
    const std::string picture = path + ".bmp";
    // A picture that cannot be written is only logged. The game is already saved, so the result
    // remains a success.
    if (const char* e = SaveBitmapFile(picture.c_str(), m_thumbnail, -1))
      frontend::Log((picture + ": %s").c_str(), e);
  }
  return nullptr;
}

void CZNUISaveGameMenu::Save() {
  const char* err = SaveToFile();
  ShowFileErrorMessage(err);
  // After an error the menu stays open with the typed name, so the player can change it and try
  // again.
  if (err) return;
  m_context = kSavedFromNowhere;
  Close(0);
}

int32_t CZNUISaveGameMenu::OnMessage(HeapMessage* msg) {
  CWindow* sender = msg->sender.kind == kMsgAddrWindow ? reinterpret_cast<CWindow*>(msg->sender.ptr) : nullptr;
  const int32_t from = sender ? sender->GetId() : 0;
  // A double click on a row and the accept button do the same thing, as the selection has already
  // put the row's name into the field.
  const bool accept = (from == static_cast<int32_t>(kSgList) && msg->id == kListMsgDouble) ||
                      (msg->id == kUiMsgNotify && msg->param1 == kSgAccept);
  if (accept) {
    const std::string path = m_folder + NameFieldText() + "." + SavedGameExtension(m_kind);
    // An existing file is replaced only after a question, whose answer arrives below with
    // kSgAccept in param2. The name itself is checked later, in SaveToFile.
    if (FileExists(path.c_str())) AskQuestion(this, "Overwrite this file?", kSgAccept);
    else Save();
    return 0;
  }
  if (from == static_cast<int32_t>(kSgName) && msg->id == kTextMsgFocus) {
    // Moving to the name field means saving under a typed name, so the row is deselected, the
    // view's picture returns and Delete is disabled.
    if (CUISList* list = List()) {
      const int32_t selected = list->GetFirstSelected();
      if (selected >= 0) list->Select(selected, false, true, true);
    }
    if (!m_showingView) {
      CaptureViewThumbnail();
      ShowThumbnail();
    }
    EnableChild(kSgDelete, false);
    return 0;
  }
  if (msg->id == kMenuMsgAnswer) {
    // No to either question just brings the menu back. A Yes to deleting passes both tests and is
    // carried out by the base class.
    if (msg->param1 == kAnswerNo) {
      ModifyStyle(kUiVisible, 0, true);
      return 0;
    }
    if (msg->param2 == kSgAccept) {
      ModifyStyle(kUiVisible, 0, true);
      Save();
      return 0;
    }
  }
  return CZNUISavedGamesMenu::OnMessage(msg);
}

// ---- the load menu ----

CZNUILoadGameMenu::CZNUILoadGameMenu(const std::string& folder, int32_t kind, int32_t context)
    : CZNUISavedGamesMenu("menuini/LoadGame.ini", folder, 0, context) {
  // The base was given kind 0, which matches no entry of the combo box. The first selection
  // message therefore counts as a change in OnMessage and fills the list.
  auto* combo = FindChildAs<CUIComboBox>(kSgKind);
  if (combo && combo->GetList()) {
    CUISList* entries = combo->GetList();
    entries->SetFreeCallback(SavedGamesMenuFreeItemText);
    // The order matters: entry 0 stands for kind 1, as SetCurSel(kind - 1) here and entry + 1 in
    // OnMessage assume.
    for (const char* text : {"Adventure", "Scenario", "Replay"})
      entries->InsertItem(strdup(frontend::Translate(text, "").c_str()), nullptr, 0, 0, entries->GetCount(), true);
    combo->SetCurSel(kind - 1, true);
  }
  frontend::CentreOnDesktop(this);
  if (context != kSavedFromMainMenu || kind == kSavedGameReplay) return;
  // From the main menu the newest saved game decides between adventures
  // and scenarios.
  std::vector<SavedGameEntry> adventures, scenarios;
  ListSavedGames(m_folder, "adv", &adventures);
  ListSavedGames(m_folder, "snr", &scenarios);
  // Both lists are sorted newest first, so their first entries are enough. Scenarios win a tie and
  // are also chosen when neither list has a game.
  const bool adventureNewest =
      !adventures.empty() && (scenarios.empty() || CompareTimes(adventures[0], scenarios[0]) > 0);
  // Set before the combo box is moved, so that its selection message finds nothing changed. The
  // list, buttons and picture are therefore filled in directly below.
  m_kind = adventureNewest ? kSavedGameAdventure : kSavedGameScenario;
  if (combo) combo->SetCurSel(m_kind - 1, true);
  FillFileList();
  CUISList* list = List();
  if (list && list->GetCount() > 0) {
    list->SetCurrent(0, false, true);
    list->SelectOnly(0, false, true);
  }
  std::string name;
  const bool selected = SelectedName(&name);
  EnableChild(kSgAccept, selected);
  EnableChild(kSgDelete, selected);
  LoadThumbnail();
  ShowThumbnail();
}

CZNUILoadGameMenu::~CZNUILoadGameMenu() {
  if (g_loadMenu == this) g_loadMenu = nullptr;
  // Runs before the base destructor, while m_context still tells where the menu came from. After a
  // successful load the context is kSavedFromNowhere, so the main menu's busy flag stays as it is.
  if (m_context == kSavedFromMainMenu && g_menuFrame)
    if (auto* main = KindOf<CZNUIMainMenu>(g_menuFrame->GetCurrentMenu())) main->busy = 0;
}

const char* CZNUILoadGameMenu::OnSelectionChanged() {
  std::string name;
  // Loading and deleting both need a row, so the two buttons follow the selection together.
  const bool selected = SelectedName(&name);
  EnableChild(kSgAccept, selected);
  EnableChild(kSgDelete, selected);
  LoadThumbnail();
  ShowThumbnail();
  return nullptr;
}

const char* CZNUILoadGameMenu::LoadSelected() {
  std::string name;
  if (!SelectedName(&name)) return ERR_UNKNOWN;
  const std::string path = m_folder + name + "." + SavedGameExtension(m_kind);
  // The path is only handed over as a request. A null result means that the request was made, not
  // that the game was loaded.
  if (m_kind == kSavedGameAdventure || m_kind == kSavedGameScenario) RequestLoadGame(path);
  else if (m_kind == kSavedGameReplay) RequestLoadReplay(path);
  else return ERR_UNKNOWN;
  return nullptr;
}

int32_t CZNUILoadGameMenu::OnMessage(HeapMessage* msg) {
  CWindow* sender = msg->sender.kind == kMsgAddrWindow ? reinterpret_cast<CWindow*>(msg->sender.ptr) : nullptr;
  const int32_t from = sender ? sender->GetId() : 0;
  const bool accept = (from == static_cast<int32_t>(kSgList) && msg->id == kListMsgDouble) ||
                      (msg->id == kUiMsgNotify && msg->param1 == kSgAccept);
  if (accept) {
    const char* err = LoadSelected();
    ShowFileErrorMessage(err);
    if (!err) {
      if (g_menuFrame) g_menuFrame->SetResult(1);
      // Keeps the destructor from toggling the game menu or clearing the main menu's busy flag
      // while a load is pending. After an error none of this happens and the menu stays open.
      m_context = kSavedFromNowhere;
      Close(0);
    }
    return 0;
  }
  if (from == static_cast<int32_t>(kSgKind) && msg->id == kComboMsgSelection) {
    const int32_t entry = static_cast<int32_t>(msg->param1);
    // Choosing the kind already shown is ignored, which keeps the selected row. For a real change
    // m_kind is set first, since FillFileList takes the extension from it.
    if (entry + 1 != m_kind) {
      m_kind = entry + 1;
      FillFileList();
      if (CUISList* list = List(); list && list->GetCount() > 0) {
        list->SetCurrent(0, false, true);
        list->SelectOnly(0, true, true);
      }
      // Needed even when the new kind has no games: it disables the buttons and removes the
      // previous picture.
      OnSelectionChanged();
    }
    return 0;
  }
  return CZNUISavedGamesMenu::OnMessage(msg);
}

// ---- opening ----

const char* OpenSaveGameMenu(int32_t kind, int32_t context) {
  if (kind == 0) return ERR_BADPARAMS;
  std::string folder;
  if (const char* err = ProfileFolderFor("Save menu", &folder)) return err;
  if (!FrontEndDesktop()) return ERR_NOTFOUND;
  // The old menu goes first, so that its destructor gives back its pause and focus before the new
  // one takes them. Its pointer is already null if it was closed earlier, and deleting null does
  // nothing.
  delete g_saveMenu;
  g_saveMenu = new CZNUISaveGameMenu(folder, kind, context);
  return nullptr;
}

const char* OpenLoadGameMenu(int32_t kind, int32_t context) {
  if (kind == 0) return ERR_BADPARAMS;
  std::string folder;
  if (const char* err = ProfileFolderFor("Load menu", &folder)) return err;
  if (!FrontEndDesktop()) return ERR_NOTFOUND;
  // Same order as for the save menu: the old menu is gone before the new one registers itself.
  delete g_loadMenu;
  g_loadMenu = new CZNUILoadGameMenu(folder, kind, context);
  return nullptr;
}

// Both return null while no such menu is open, and the menu remains owned by this code, so callers
// must not delete it.
CZNUISaveGameMenu* GetSaveGameMenu() { return g_saveMenu; }
CZNUILoadGameMenu* GetLoadGameMenu() { return g_loadMenu; }
