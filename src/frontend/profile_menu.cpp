/*
 * Runs the profile page of the menu: it lists the profiles, shows the statistics of the selected
 * one, and lets the player create, rename, delete or use one. List rows and m_profiles share their
 * indices, so m_selected serves both, except while a new profile is being named, when the list has
 * one blank row more. Changes to the profiles are followed by FillList, a selection and Refresh,
 * which reads m_selected back from the list and sets the buttons. Renaming happens in a text field
 * laid over the row, and its visibility is the only record that a rename is open.
 */
#include "frontend/profile_menu.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend_internal.h"
#include "frontend/main_menu.h"
#include "frontend/menu_back.h"
#include "frontend/profile.h"
#include "game/hud/game_control_registry.h"
#include "gfx/desktop.h"
#include "ui/list.h"
#include "ui/text_w.h"

const char CZNUIProfile::s_className[] = "CZNUIProfile";

namespace {

// The rename field refuses ";" (the profile list's separator in the files
// of other tools).
const char16_t kRenameFilter[] = u"-;";
// Counted in characters, not bytes, and applied both when the field is filled and when its text is
// taken back.
constexpr size_t kRenameMaxChars = 255;
// Each statistics line holds its label and at most this many bytes more.
constexpr size_t kLineRoom = 511;

// The text cut to at most `bytes` bytes, never inside a UTF-8 character.
std::string CutUtf8(std::string text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[n] is the first byte to be cut off; while it is a continuation byte the cut moves back.
  // "aé" is 61 C3 A9, so a limit of 2 lands on A9, steps back to C3 and leaves "a".
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// The first `chars` characters of a UTF-8 text.
std::string FirstChars(const std::string& text, size_t chars) {
  // Each round passes one lead byte and its continuation bytes, so for "éa" and one character i
  // stops at 2, after both bytes of "é".
  size_t i = 0;
  for (size_t n = 0; i < text.size() && n < chars; ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// Text of only spaces and tabs becomes empty, which CommitRename takes as no name given.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// One statistics line: `label` first, the whole line cut to the label plus
// kLineRoom bytes.
std::string Line(const std::string& label, const char* format, ...) {
  // The first vsnprintf only measures and uses up its argument list, so the second needs the copy.
  // The format must print the label itself; `label` here only sets how long the line may be.
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A formatting error gives an empty line. The terminating zero goes into the extra place
  // std::string keeps behind its text, hence size plus one below.
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return CutUtf8(out, label.size() + kLineRoom);
}

std::string Short(const std::string& text) { return CutUtf8(text, 50); }

// The order is that of the lines in FormatProfileStatistics, which picks labels by index, and the
// texts are also the keys for translation. An entry added or moved here needs the same change
// there.
const char* const kLabels[] = {"Rank",
                               "Single player games",
                               "Multiplayer games",
                               "Game time",
                               "Favorite nation",
                               "Favorite unit",
                               "Resources spent",
                               "Units eliminated",
                               "Units lost",
                               "Health spent for rituals",
                               "Most experienced unit",
                               "Maximum number of units"};

std::string GamesLine(const std::string& label, uint32_t count, uint32_t percent) {
  // With no games there is no percentage to show, so the line ends after the count; otherwise it
  // reads like "Multiplayer games: 8 (75% won)".
  if (count == 0) return Line(label, "%s: %u", label.c_str(), count);
  return Line(label, "%s: %u (%d%% %s)", label.c_str(), count, static_cast<int32_t>(percent),
              frontend::Translate("won", "").c_str());
}

std::string RaceName(int32_t race) {
  switch (race) {
    case -1: return frontend::Translate("unknown", "race");
    case 0: return frontend::Translate("Gaul", "race");
    case 1: return frontend::Translate("Roman", "race");
    case 2: return frontend::Translate("random", "race");
    // A race number outside -1 to 2 gives an empty name and not an error.
    default: return std::string();
  }
}

// Counterpart of the strdup in AppendItem and StartRename: a list using this callback may only
// hold texts from malloc. Clearing the pointer keeps a second call from freeing the text twice.
void FreeItemText(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

void AppendItem(CUISList* list, const std::string& text) {
  list->InsertItem(strdup(text.c_str()), nullptr, 0, 0, list->GetCount(), true);
}

// Searches the tree below root by comparing addresses and does not read through `window`, so it
// can be asked about a window that may no longer exist.
bool InTree(CWindow* root, CWindow* window) {
  if (!root || !window) return false;
  if (root == window) return true;
  for (CWindow* c = root->FirstChild(); c; c = c->Next())
    if (InTree(c, window)) return true;
  return false;
}

}  // namespace

// Builds one line per entry of kLabels, in the same order. Names are cut to 50 bytes by Short and
// whole lines by Line.
std::vector<std::string> FormatProfileStatistics(const CZNPlayerProfile& profile) {
  const CareerSummary& s = profile.summary;
  std::string label[12];
  for (size_t i = 0; i < 12; ++i) label[i] = frontend::Translate(kLabels[i], "infolist");
  std::vector<std::string> lines;
  lines.push_back(Line(label[0], "%s: %s (%s %" PRId64 ")", label[0].c_str(), Short(s.rankName).c_str(),
                       frontend::Translate("military rating", "").c_str(), s.Rating()));
  lines.push_back(GamesLine(label[1], s.singleGames, s.singleWinPercent));
  lines.push_back(GamesLine(label[2], s.multiGames, s.multiWinPercent));
  lines.push_back(Line(label[3], "%s: %" PRId64 " %s", label[3].c_str(),
                       static_cast<int64_t>(s.gameTime / 3600000u), frontend::Translate("hours", "infolist").c_str()));
  const std::string race = Short(RaceName(s.favouriteRace));
  // An unknown race has no share of games to show, so the percentage is left out.
  if (s.favouriteRace == -1) lines.push_back(Line(label[4], "%s: %s", label[4].c_str(), race.c_str()));
  else
    lines.push_back(Line(label[4], "%s: %s (%d%%)", label[4].c_str(), race.c_str(),
                         static_cast<int32_t>(s.favouriteRacePercent)));
  std::string unit;
  uint32_t gold = 0;
  profile.GetFavouriteUnit(&unit, &gold);
  // The profile keeps the display name of the class, which is itself the key for translation.
  unit = unit.empty() ? frontend::Translate("unknown", "favorite unit") : frontend::Translate(unit.c_str(), "");
  lines.push_back(Line(label[5], "%s: %s", label[5].c_str(), Short(unit).c_str()));
  lines.push_back(Line(label[6], "%s: %" PRId64 " %s, %" PRId64 " %s", label[6].c_str(),
                       static_cast<int64_t>(s.goldSum), frontend::Translate("gold", "short form").c_str(),
                       static_cast<int64_t>(s.foodSum), frontend::Translate("food", "short form").c_str()));
  lines.push_back(Line(label[7], "%s: %" PRId64, label[7].c_str(), static_cast<int64_t>(s.unitsKilledSum)));
  lines.push_back(Line(label[8], "%s: %" PRId64, label[8].c_str(), static_cast<int64_t>(s.unitsLostSum)));
  lines.push_back(Line(label[9], "%s: %" PRId64, label[9].c_str(), static_cast<int64_t>(s.healthSum)));
  if (s.mostExperiencedUnit.empty()) {
    lines.push_back(Line(label[10], "%s: %s", label[10].c_str(), frontend::Translate("Unknown", "maxunits").c_str()));
  } else {
    lines.push_back(Line(label[10], "%s: %s (%s %u)", label[10].c_str(),
                         Short(frontend::Translate(s.mostExperiencedUnit.c_str(), "")).c_str(),
                         frontend::Translate("Level", "maxlevel").c_str(), s.highestLevel));
  }
  lines.push_back(Line(label[11], "%s: %d", label[11].c_str(), s.mostUnits));
  return lines;
}

void ShowProfileStatistics(CUISList* list, CUITextW* name, const CZNPlayerProfile* profile) {
  if (list) {
    // The callback is set before the old rows are deleted, so that their texts are freed with
    // them.
    list->SetFreeCallback(FreeItemText);
    list->DeleteItems(0, list->GetCount(), true);
  }
  // Without a profile the page is blanked: the rows are already gone and the name is cleared. This
  // is the state while a new profile is being named.
  if (!profile) {
    if (name) name->SetText("", true);
    return;
  }
  if (name) name->SetText(profile->name.c_str(), true);
  if (!list) return;
  for (const std::string& line : FormatProfileStatistics(*profile)) AppendItem(list, line);
}

// --- CZNUIProfile ---

CZNUIProfile::CZNUIProfile(CZNUIMenuFrame* frame) : CZNUIMenu(frame) {}

CZNUIProfile::~CZNUIProfile() {
  // Mouse capture and focus must not stay on windows that are going away. Focus returns to the
  // window that had it before, unless that one lies inside this menu.
  if (CDesktop* desktop = Desktop()) {
    if (InTree(this, desktop->GetCapture())) desktop->SetCapture(nullptr);
    // The saved window may have gone meanwhile (the menu it belonged to).
    if (m_savedFocus && InTree(desktop, m_savedFocus) && !InTree(this, m_savedFocus))
      desktop->SetFocus(m_savedFocus);
  }
  // A profile chosen by UseSelected has already left this list, so clearing it does not delete the
  // current profile.
  m_profiles.clear();
  if (const char* err = SaveDefaultProfileName(GetCurrentProfile()))
    frontend::Log("The default profile was not recorded: %s", err);
}

const char* CZNUIProfile::LoadControls() {
  return LoadLayout("menuini/profile.ini", nullptr, nullptr, GameControlRegistry);
}

const char* CZNUIProfile::LoadMenuLayout() {
  m_profiles.clear();
  // Folders that cannot be read are left out; the rest are listed.
  EnumerateProfiles(&m_profiles);
  if (const char* err = LoadControls()) {
    frontend::Log("menuini/profile.ini: %s", err);
    return err;
  }
  if (auto* name = FindChildAs<CUITextW>(kProfileName)) name->SetText("", true);
  if (auto* field = FindChildAs<CUITextW>(kProfileRenameField)) field->SetCharFilter(kRenameFilter);
  FillList();
  if (auto* list = FindChildAs<CUISList>(kProfileList)) {
    const CZNPlayerProfile* current = GetCurrentProfile();
    // The current profile is looked up by name; when there is none, or it is not listed, the first
    // row is selected.
    const int32_t index = current ? FindProfileIndex(m_profiles, current->name) : -1;
    if (list->GetCount() > 0) list->SelectOnly(index >= 0 ? index : 0, false, true);
  }
  Refresh();
  return nullptr;
}

void CZNUIProfile::OnCreate() {
  CUITemplateDlg::OnCreate();
  CDesktop* desktop = Desktop();
  // Must be read before the list takes the focus below, because the destructor gives the focus
  // back to this window.
  m_savedFocus = desktop ? desktop->GetFocus() : nullptr;
  if (auto* list = FindChildAs<CUISList>(kProfileList)) {
    list->SetFreeCallback(FreeItemText);
    if (desktop) desktop->SetFocus(list);
  }
  if (FixedMenuBackground) frontend::ChildStyle(this, kProfileDecoration, 0, kUiVisible);
}

void CZNUIProfile::FillList() {
  auto* list = FindChildAs<CUISList>(kProfileList);
  if (!list) return;
  list->SetFreeCallback(FreeItemText);
  list->DeleteItems(0, list->GetCount(), true);
  // Adds one row per profile in the order of m_profiles, which keeps row numbers valid as profile
  // indices.
  for (const auto& p : m_profiles) AppendItem(list, p->name);
}

void CZNUIProfile::Refresh() {
  auto* list = FindChildAs<CUISList>(kProfileList);
  // The list is the source of the selection, so code that changes it calls Refresh before relying
  // on m_selected.
  m_selected = list ? list->GetFirstSelected() : -1;
  ShowProfileStatistics(FindChildAs<CUISList>(kProfileStats), FindChildAs<CUITextW>(kProfileName),
                        GetProfileAt(&m_profiles, m_selected));
  if (auto* back = FindChildAs<CZNUIMenuBack>(kProfileBack)) back->PlaceBullets();
  // Rename and use need a selected profile; delete also needs another
  // profile to remain.
  const bool profile = GetProfileAt(&m_profiles, m_selected) != nullptr;
  const bool deletable = profile && m_profiles.size() >= 2;
  frontend::ChildStyle(this, kProfileRename, profile ? 0 : kUiDisabled, profile ? kUiDisabled : 0);
  frontend::ChildStyle(this, kProfileUse, profile ? 0 : kUiDisabled, profile ? kUiDisabled : 0);
  frontend::ChildStyle(this, kProfileDelete, deletable ? 0 : kUiDisabled, deletable ? kUiDisabled : 0);
}

// Tests the field's style because there is no separate flag; StartRename shows the field and
// EndRename hides it.
bool CZNUIProfile::Renaming() const {
  CWindow* field = const_cast<CZNUIProfile*>(this)->FindChild(static_cast<int32_t>(kProfileRenameField));
  return field && (field->GetStyle() & kUiVisible);
}

// Works on the selected row, whether it stands for a profile or is the blank row of a new one.
// Only the list changes here; m_profiles is left alone until CommitRename.
void CZNUIProfile::StartRename() {
  auto* list = FindChildAs<CUISList>(kProfileList);
  auto* field = FindChildAs<CUITextW>(kProfileRenameField);
  if (!list || !field || m_selected < 0) return;
  // The row is scrolled into view first, since its rectangle is used to place the field.
  list->EnsureVisible(static_cast<uint32_t>(m_selected), false, true);
  TShortRect item{};
  if (list->GetItemRect(m_selected, &item)) return;
  const UIListItem* entry = list->GetItem(static_cast<uint32_t>(m_selected));
  // The text is copied now because deleting the row further down frees the original.
  const std::string text = entry && entry->text ? entry->text : "";
  const int32_t cx = (item.left + item.right) / 2, cy = (item.top + item.bottom) / 2;
  TShortRect f = field->Rect();
  // dx would centre the field on the row and shift then moves its left edge to 4 units inside the
  // row. For a row from 100 to 300 and a field from 0 to 150, dx is 125 and shift is -21, so the
  // field moves by 104.
  int32_t dx = cx - (f.left + f.right) / 2;
  const int32_t shift = item.left + 4 - (f.left + dx);
  frontend::MoveBy(field, dx + shift, cy - (f.top + f.bottom) / 2);
  field->ModifyStyle(kUiVisible, 0, true);
  field->SetText(FirstChars(text, kRenameMaxChars).c_str(), true);
  field->SelectAll();
  if (CDesktop* desktop = Desktop()) desktop->SetFocus(field);
  if (CWindow* frame = FindChild(static_cast<int32_t>(kProfileRenameFrame))) {
    const TShortRect r = frame->Rect();
    // The frame is centred on the row and given the field's shift, which keeps both centres
    // together: a frame from 0 to 160 in the example above moves by 99 and surrounds the field
    // evenly.
    frontend::MoveBy(frame, cx - (r.left + r.right) / 2 + shift, cy - (r.top + r.bottom) / 2);
    frame->ModifyStyle(kUiVisible, 0, true);
  }
  // The item's own text would show around the field.
  list->DeleteItems(static_cast<uint32_t>(m_selected), 1, true);
  // A blank row takes the same index, so the rows below keep their numbers; it has to be selected
  // again because the selected row was deleted.
  list->InsertItem(strdup(""), nullptr, 0, 0, static_cast<uint32_t>(m_selected), true);
  list->SelectOnly(m_selected, false, true);
  // Deleting is blocked while a name is being edited; EndRename lifts this and the following
  // Refresh sets the proper state.
  frontend::ChildStyle(this, kProfileDelete, kUiDisabled, 0);
}

bool CZNUIProfile::EndRename(bool take, std::string* text) {
  auto* field = FindChildAs<CUITextW>(kProfileRenameField);
  // False means no rename was open, so callers can call this at any time without checking first.
  if (!field || !(field->GetStyle() & kUiVisible)) return false;
  // Cut first and trimmed second, so a space left at the end by the cut is removed as well.
  if (take && text) *text = Trimmed(FirstChars(field->GetTextUtf8(), kRenameMaxChars));
  // The field is hidden before the focus moves away, so a focus-lost message from it finds no open
  // rename and CommitRename does nothing.
  field->ModifyStyle(0, kUiVisible, true);
  frontend::ChildStyle(this, kProfileRenameFrame, 0, kUiVisible);
  frontend::ChildStyle(this, kProfileDelete, 0, kUiDisabled);
  if (CWindow* list = FindChild(static_cast<int32_t>(kProfileList)))
    if (CDesktop* desktop = Desktop()) desktop->SetFocus(list);
  return true;
}

bool CZNUIProfile::CommitRename() {
  std::string name;
  if (!EndRename(true, &name)) return false;
  // Selected when the name is empty or creation fails: the last profile, or -1 when there are
  // none.
  int32_t chosen = static_cast<int32_t>(m_profiles.size()) - 1;
  if (!name.empty()) {
    // Tells a rename from a new profile: the blank row added for a new one lies behind the last
    // profile, so no profile is found at its index.
    if (GetProfileAt(&m_profiles, m_selected)) {
      RenameProfile(&m_profiles, m_selected, name);
      chosen = m_selected;
    } else if (const char* err = CreateProfile(&m_profiles, name)) {
      // The list is unchanged; the new item goes.
      frontend::Log("No profile was created: %s", err);
    } else {
      chosen = static_cast<int32_t>(m_profiles.size()) - 1;
    }
  }
  // Needed even when no name changed, because StartRename blanked the row and a new profile's
  // extra row may have to go.
  FillList();
  if (auto* list = FindChildAs<CUISList>(kProfileList)) list->SelectOnly(chosen, false, true);
  Refresh();
  return true;
}

bool CZNUIProfile::UseSelected() {
  if (!GetProfileAt(&m_profiles, m_selected)) return false;
  // The profile is taken out of m_profiles and its ownership passes to the global, so that it
  // outlives this menu.
  SetCurrentProfile(DetachProfileAt(&m_profiles, m_selected).release());
  // The old index would now point at a different profile, or at none.
  m_selected = -1;
  if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
  return true;
}

void CZNUIProfile::DeleteSelected() {
  // The last profile stays (its button is disabled then too).
  if (!GetProfileAt(&m_profiles, m_selected) || m_profiles.size() < 2) return;
  // Kept apart from m_selected because it is needed again after the list has been rebuilt.
  const int32_t index = m_selected;
  if (const char* err = DeleteProfile(&m_profiles, index))
    frontend::Log("The profile's folder was not removed completely: %s", err);
  FillList();
  const int32_t count = static_cast<int32_t>(m_profiles.size());
  // The profile that moved up into the gap is selected, or the last one if the end was deleted: of
  // three profiles, deleting index 2 selects 1 and deleting index 0 selects 0.
  if (auto* list = FindChildAs<CUISList>(kProfileList)) list->SelectOnly(index < count ? index : count - 1, false, true);
  Refresh();
}

int32_t CZNUIProfile::OnMessage(HeapMessage* msg) {
  CWindow* field = FindChild(static_cast<int32_t>(kProfileRenameField));
  CWindow* list = FindChild(static_cast<int32_t>(kProfileList));
  // Messages are told apart by the address of the window that sent them, and a control missing
  // from the layout matches nothing.
  const auto from = [msg](CWindow* w) { return w && msg->sender.ptr == reinterpret_cast<uintptr_t>(w); };
  if (from(field)) {
    // Leaving the field counts as accepting the name, just like Enter; Escape alone gives it up.
    if (msg->id == kTextMsgEnter || msg->id == kTextMsgFocusLost) {
      CommitRename();
      return 0;
    }
    if (msg->id == kTextMsgEsc) {
      EndRename(false, nullptr);
      // Refilling from m_profiles brings back the old name, or drops the blank row of a profile
      // that was not created.
      FillList();
      if (auto* l = FindChildAs<CUISList>(kProfileList)) l->SelectOnly(m_selected, false, true);
      Refresh();
      return 0;
    }
  }
  if (from(list) && msg->id == kListMsgSelection) {
    // Does nothing when no rename is open. This case has no return, so the message also reaches
    // the base class at the end, unlike a double click.
    CommitRename();
    Refresh();
  } else if (from(list) && msg->id == kListMsgDouble) {
    CommitRename();
    UseSelected();
    return 0;
  } else if (msg->id == kUiMsgNotify) {
    switch (static_cast<uint32_t>(msg->param1)) {
      // Adds a blank row and opens the rename field on it; the profile itself is made by
      // CommitRename. With three profiles the row has index 3, and Refresh has to run before
      // StartRename so that m_selected points there.
      case kProfileNew: {
        CommitRename();
        auto* l = FindChildAs<CUISList>(kProfileList);
        if (!l) break;
        AppendItem(l, "");
        const int32_t last = static_cast<int32_t>(l->GetCount()) - 1;
        l->SelectOnly(last, false, true);
        l->EnsureVisible(static_cast<uint32_t>(last), false, true);
        Refresh();
        StartRename();
        return 0;
      }
      case kProfileRename:
        CommitRename();
        StartRename();
        return 0;
      case kProfileDelete:
        // An open rename is finished first, so that m_selected and the rows match the profiles
        // again before one is deleted.
        CommitRename();
        DeleteSelected();
        return 0;
      case kProfileUse:
        CommitRename();
        UseSelected();
        return 0;
      default: break;
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CZNUIProfile::OnMouseNotify(uint32_t code, TShortPoint point) {
  // Presses passed on from other windows are checked too. Renaming has just found the field, so
  // the pointer below is not null.
  if ((code == kUiLDown || code == kUiLDown + kUiPassedOn) && Renaming()) {
    CWindow* field = FindChild(static_cast<int32_t>(kProfileRenameField));
    const TShortRect r = field->Rect();
    // Points on the edge of the rectangle still belong to the field. The press goes on to the base
    // class in either case.
    if (point.x < r.left || point.x > r.right || point.y < r.top || point.y > r.bottom) CommitRename();
  }
  CUITemplateDlg::OnMouseNotify(code, point);
}

void CZNUIProfile::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (code == kUiKeyDown + kUiPassedOn) {
    const uint32_t key = static_cast<uint32_t>(value1 & 0xFFFF);
    // Enter (13) and Escape (27) both leave the page by using the selected profile. During a
    // rename the keys are left to the field, and with nothing to use the base class gets them.
    if ((key == 13 || key == 27) && !Renaming() && UseSelected()) return;
  }
  CUITemplateDlg::OnNotify(code, value1, value2);
}
