// The save-game and load-game menus: modal template dialogs over the saved
// games of one kind in the current player profile's folder.
//
// CZNUISavedGamesMenu lists the files F/N.E of the folder F (the profile's
// folder) whose extension E is the kind's ("adv" adventure, "snr" scenario,
// "dmo" replay), newest first, each shown as "N|date (time)" with the date
// and time drawn right-aligned; it shows the selected game's 200 x 150
// thumbnail F/N.E.bmp and deletes games after a question. The save menu
// (layout "menuini/SaveGame.ini") adds a name field and the picture of the
// game view taken when it opened; the load menu ("menuini/LoadGame.ini") a
// kind combo box, and files a load request the main loop serves between
// frames.
//
// While one is open over a running game without network peers it holds the
// game paused (PauseHoldCount, game_menu_hooks.h). A menu opened from the
// game menu or the end-game menu brings that menu back when it closes.
//
// Every file error is shown by ShowFileErrorMessage as a sentence in the
// message box "MenuIni/TransErr.ini". Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/os_file_service.h"
#include "ui/dialog.h"

class CBitmap;
class CUISList;

// Kinds of saved game.
constexpr int32_t kSavedGameAdventure = 1;
constexpr int32_t kSavedGameScenario = 2;
constexpr int32_t kSavedGameReplay = 3;
// Where a menu was opened from; 0 once a save or load succeeded.
constexpr int32_t kSavedFromNowhere = 0;
constexpr int32_t kSavedFromMainMenu = 1;
constexpr int32_t kSavedFromGame = 2;
constexpr int32_t kSavedFromEndGame = 3;

enum SavedGamesControl : uint32_t {
  kSgAccept = 4097,  // Save or Load
  kSgDelete = 4098,
  kSgCancel = 4099,
  kSgName = 4100,         // save menu only
  kSgThumbFrame = 4103,   // the thumbnail is shown inside it
  kSgKind = 4106,         // load menu only
  kSgList = 4117,
  kSgDescription = 0x1007F,
};

// "adv", "snr", "dmo"; "xxx" for any other kind.
const char* SavedGameExtension(int32_t kind);

// A name the player may save under: "BADPARAMS" for one holding "/", "\",
// a control character or a ".." element (the field's filter stops typing
// them, not pasting), null otherwise (the empty name too).
const char* CheckSavedGameName(const std::string& name);

// One listed file: its display text ("N" or "N|date (time)") and its
// last-write time in local time (hasTime false when it could not be read).
struct SavedGameEntry {
  std::string name;
  std::string text;
  SystemTime time{};
  bool hasTime = false;
};
// The list suffix of a file time: "|" date " (" time ")", the date in the
// user's short date format and the time as hours and minutes (LC_TIME).
std::string SavedGameTimeSuffix(const SystemTime& time);
// Newest first by year, month, day, hour, minute and second; equal times and
// files without a time by name; files without a time last.
bool SavedGameNewer(const SavedGameEntry& a, const SavedGameEntry& b);
// The files of `folderPattern` (the folder and "/") whose extension is
// `extension` ignoring case, sorted by SavedGameNewer. Folders are skipped.
void ListSavedGames(const std::string& folderPattern, const char* extension,
                    std::vector<SavedGameEntry>* out);

// The sentence shown for a file error name ("Error (NAME)." for a name
// outside the file layer's table), before translation.
std::string FileErrorSentence(const char* error);
// Shows the translated sentence in the modal error box (nothing for null)
// and logs it.
void ShowFileErrorMessage(const char* error);
// Where the sentence goes in place of the modal box (tools and tests, whose
// desktops run no nested message loop); null restores the box.
typedef void (*FileErrorBoxFn)(const char* sentence);
void SetFileErrorBox(FileErrorBoxFn box);
// The last sentence ShowFileErrorMessage showed and how many it showed
// (tests, tools).
const std::string& GetLastFileErrorMessage();
uint32_t GetFileErrorMessageCount();
void ResetFileErrorMessages();

class CZNUISavedGamesMenu : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CZNUISavedGamesMenu, CUITemplateDlg)

  // A child of the front end's desktop; holds the running game's pause;
  // loads `layout` with the game control registry (a failure is logged).
  CZNUISavedGamesMenu(const char* layout, const std::string& folder, int32_t kind, int32_t context);
  // Releases the pause; brings back the game menu or the end-game menu
  // (contexts 2 and 3); gives the focus to the game's map window.
  ~CZNUISavedGamesMenu() override;

  virtual void FillFileList();
  virtual const char* LoadThumbnail();
  virtual void ShowThumbnail();
  // Deletes the thumbnail, then (when that succeeded or there was none) the
  // game; refills the list and selects the item at the old index, or the
  // last. Null without a selection.
  virtual const char* DeleteSelectedGame();
  virtual const char* OnSelectionChanged();

  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  int32_t Kind() const { return m_kind; }
  int32_t Context() const { return m_context; }
  const std::string& FolderPattern() const { return m_folder; }
  CBitmap* Thumbnail() const { return m_thumbnail; }
  // The name N of the selected list item; false without a selection.
  bool SelectedName(std::string* name);
  CUISList* List();

 protected:
  // The thumbnail, freed unless it is the save menu's view picture.
  void FreeThumbnail();
  void EnableChild(uint32_t id, bool on);

  std::string m_folder;  // the folder and "/"
  int32_t m_kind;
  int32_t m_context;
  bool m_holdsPause = false;
  CBitmap* m_thumbnail = nullptr;
  CWindow* m_thumbnailControl = nullptr;
  CBitmap* m_viewThumbnail = nullptr;  // the save menu's; owned there
};

class CZNUISaveGameMenu : public CZNUISavedGamesMenu {
 public:
  DM_DECLARE_CLASS(CZNUISaveGameMenu, CZNUISavedGamesMenu)

  CZNUISaveGameMenu(const std::string& folder, int32_t kind, int32_t context);
  ~CZNUISaveGameMenu() override;

  // Takes the game view's picture once (200 x 150); later calls show it again.
  virtual void CaptureViewThumbnail();
  // Writes F/N.E from the name field (kind 3 a replay, else a saved game),
  // then, when that succeeded, the thumbnail F/N.E.bmp (its errors are only
  // logged). "BADPARAMS" for a name CheckSavedGameName refuses.
  virtual const char* SaveToFile();
  const char* LoadThumbnail() override;
  const char* OnSelectionChanged() override;
  int32_t OnMessage(HeapMessage* msg) override;

  bool ShowingView() const { return m_showingView; }

 private:
  void Save();
  std::string NameFieldText();
  std::unique_ptr<CBitmap> m_view;
  bool m_showingView = false;
};

class CZNUILoadGameMenu : public CZNUISavedGamesMenu {
 public:
  DM_DECLARE_CLASS(CZNUILoadGameMenu, CZNUISavedGamesMenu)

  CZNUILoadGameMenu(const std::string& folder, int32_t kind, int32_t context);
  // From the main menu: clears its busy flag.
  ~CZNUILoadGameMenu() override;

  // Asks the main loop to load the selected game or replay.
  virtual const char* LoadSelected();
  const char* OnSelectionChanged() override;
  int32_t OnMessage(HeapMessage* msg) override;
};

// Open a menu of `kind` from `context` over the current profile's folder:
// "BADPARAMS" for kind 0, "NOTFOUND" (logged) without a current profile,
// null once the menu is open. One menu of each sort is held at a time.
const char* OpenSaveGameMenu(int32_t kind, int32_t context);
const char* OpenLoadGameMenu(int32_t kind, int32_t context);
CZNUISaveGameMenu* GetSaveGameMenu();
CZNUILoadGameMenu* GetLoadGameMenu();
