// The profile menu and the statistics lines of a profile.
//
// CZNUIProfile lists the profiles of "profiles/" (layout
// "menuini/profile.ini"), shows the selected one's career summary, and
// creates, renames, deletes and chooses profiles. Renaming edits the name
// in place: a text field (4353) in a frame (4352) is laid over the list
// item and committed by Enter, by losing the focus, by a click elsewhere or
// by any other command; Esc drops it. Using a profile (4100, a double
// click, Enter or Esc with no rename running) makes it the current profile
// and returns to the main menu; the destructor records the current profile
// as the default for the next start.
//
// ShowProfileStatistics fills a list with the twelve lines of a profile's
// statistics (rank, games, time, favourites, resources, units); the main
// menu shows the current profile with it. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/menu_frame.h"
#include "frontend/profile_store.h"

class CUISList;
class CUITextW;
class CZNPlayerProfile;

enum ProfileMenuId : uint32_t {
  kProfileNew = 4097,
  kProfileRename = 4098,
  kProfileDelete = 4099,
  kProfileUse = 4100,
  kProfileName = 4113,
  kProfileList = 4117,
  kProfileStats = 4119,
  kProfileRenameFrame = 4352,
  kProfileRenameField = 4353,
  kProfileBack = 8208,
  kProfileDecoration = 51728,
};

// The twelve statistics lines of a profile, in the order the list shows
// them (labels translated with the context "infolist"). Each line is cut
// to the label plus 511 bytes at a character boundary.
std::vector<std::string> FormatProfileStatistics(const CZNPlayerProfile& profile);

// Empties `list`; without a profile sets `name` to the empty text and
// stops; otherwise sets `name` to the profile's name and appends the lines
// of FormatProfileStatistics. Either control may be null.
void ShowProfileStatistics(CUISList* list, CUITextW* name, const CZNPlayerProfile* profile);

class CZNUIProfile : public CZNUIMenu {
 public:
  DM_DECLARE_CLASS(CZNUIProfile, CZNUIMenu)

  explicit CZNUIProfile(CZNUIMenuFrame* frame = nullptr);
  // Releases the capture, gives the focus back, records the current
  // profile as the default ("profiles/profiles.ini"). Profiles not taken
  // are deleted with the list (their files stay).
  ~CZNUIProfile() override;

  // Reads every profile folder into the list, loads the layout (its error
  // name is returned, the menu then stays empty), fills the names and
  // selects the current profile's name, else item 0.
  const char* LoadMenuLayout() override;
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  // A press outside the rename field commits a running rename.
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  // Enter or Esc pressed in a control, with no rename running, uses the
  // selected profile.
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;

  // Refills the name list from the profile list.
  void FillList();
  // Shows the selected profile's statistics; with no selection enables
  // rename and use, and delete only with at least two profiles.
  void Refresh();
  // Lays the rename field over the selected item with the item's text.
  void StartRename();
  // Hides the field; false when no rename was running. With `take` the
  // trimmed text is stored into *text.
  bool EndRename(bool take, std::string* text);
  // Ends a running rename taking its text: renames the selected profile,
  // or creates a profile for the new item; false when none was running.
  bool CommitRename();
  // The selected profile becomes the current profile and the main menu is
  // switched to; false when nothing is selected.
  bool UseSelected();
  // Deletes the selected profile and its folder; never the last profile.
  void DeleteSelected();

  ProfileList& Profiles() { return m_profiles; }
  int32_t Selected() const { return m_selected; }
  bool Renaming() const;

 protected:
  // The controls of the layout; tests build them by hand.
  virtual const char* LoadControls();

 private:
  ProfileList m_profiles;
  CWindow* m_savedFocus = nullptr;
  int32_t m_selected = -1;
};
