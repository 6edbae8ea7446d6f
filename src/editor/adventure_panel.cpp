/*
 * Shows the description of the edited adventure and writes changes back into the game's data.
 * Refresh copies the data into the controls and Apply copies the controls into the data; an edit
 * announces itself from OnMessage with the text "GameProps". The start map box shows map names
 * while m_mapFolders holds the folder of each entry, so the two are filled together. The global
 * map lives in a file: ImportGlobalMap rewrites it and drops the old thumbnail, and the Refresh
 * that follows builds a new one from the file.
 */
#include "editor/adventure_panel.h"

#include <cstdlib>
#include <cstring>

#include "editor/panel_fields.h"
#include "editor/edit_game.h"
#include "editor/settlements_panel.h"
#include "foundation/translation_table.h"
#include "game/hud/small_controls.h"
#include "foundation/safe_write.h"
#include "game/shell/game_mount.h"
#include "gfx/bitmap.h"
#include "sprites/color_routines.h"
#include "text/image.h"
#include "text/language.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/frame.h"
#include "ui/list.h"
#include "ui/text_w.h"

const char kGlobalMapFile[] = "CurrentGame/global_map.bmp";

namespace {

// The first page's ids run from 0x1000000 to 0x1FFFFFF: kAdvName, 0x1007002, lies inside, and
// 0x2000000 is the first id past them.
constexpr uint32_t kPageFirst = 0x1000000, kPageLast = 0x1FFFFFF;

std::string Tr(const char* text) { return g_gameTranslation ? g_gameTranslation->Translate(text, "") : text; }

bool IsPageOne(uint32_t id) { return id >= kPageFirst && id <= kPageLast; }

}  // namespace

CUIAdventureBrowseable::CUIAdventureBrowseable()
    : CUIAdvBrowseable("Adventure", "EditorIni/AdvAdventure.ini", "Adventure", false) {}

CUIAdvPropertyPanel* CUIAdventureBrowseable::CreatePanel(CWindow* parent) {
  return new CUIAdventurePanel(parent, this);
}

CUIAdventurePanel::CUIAdventurePanel(CWindow* parent, CBrowseable* owner)
    : CUIMapsListPanel(kMapsPage, parent, owner) {}

CUIAdventurePanel::~CUIAdventurePanel() { DropThumbnail(); }

void CUIAdventurePanel::DropThumbnail() {
  // The control draws from the thumbnail: it goes first.
  delete m_thumbControl;
  m_thumbControl = nullptr;
  delete m_thumbnail;
  // Both pointers must be null afterwards: MakeThumbnail does nothing while m_thumbnail is set,
  // and deletes m_thumbControl before it makes a new button.
  m_thumbnail = nullptr;
}

void CUIAdventurePanel::OnCreate() {
  if (CZNUIPlayerComboBox* players = panelfields::Child<CZNUIPlayerComboBox>(this, kAdvStartPlayer)) {
    players->SetPlayerCount(8);
    players->Fill(false);
  }
  if (CUIComboBox* race = panelfields::Child<CUIComboBox>(this, kAdvInterface)) {
    panelfields::ClearCombo(race);
    // The order is part of the data: entry 0 is Gaul and entry 1 Roman, the numbers Refresh and
    // Apply exchange with user_interface.
    for (const char* name : {"Gaul", "Roman"})
      if (panelfields::AddComboEntry(race, Tr(name), 0)) return;
  }
  CUIAdvPropertyPanel::OnCreate();
}

void CUIAdventurePanel::OnChange(const std::string& text) {
  if (text == "MapsList" || text == "GameProps" || text == "Players" || text == "global map image") Refresh();
}

// Without a game the fields keep what they show, but the thumbnail is still tried and the control
// events are still discarded.
void CUIAdventurePanel::Refresh() {
  CUIMapsListPanel::Refresh();
  CZNEditGame* game = GetEditGame();
  if (game) {
    const CZNGameData& data = game->EditGameData();
    panelfields::SetText(this, kAdvName, data.name);
    panelfields::SetText(this, kAdvAuthor, data.author);
    panelfields::SetText(this, kAdvDescription, data.description);
    if (CUIComboBox* maps = panelfields::Child<CUIComboBox>(this, kAdvStartMap)) {
      panelfields::ClearCombo(maps);
      m_mapFolders.clear();
      int32_t selected = -1;
      for (const auto& entry : game->EditMapList()) {
        // The size before the push is the index of the entry about to be added: with folders 1, 2
        // and 4, start map 2 selects entry 1. A start map outside the table leaves -1, no
        // selection.
        if (entry.first == data.start_map) selected = static_cast<int32_t>(m_mapFolders.size());
        // The folder is stored only after the box took the entry, so both lists keep the same
        // length when the loop stops early.
        if (panelfields::AddComboEntry(maps, entry.second, m_mapFolders.size())) break;
        m_mapFolders.push_back(entry.first);
      }
      maps->SetCurSel(selected, false);
    }
    if (CUIComboBox* race = panelfields::Child<CUIComboBox>(this, kAdvInterface))
      race->SetCurSel(data.user_interface != 0 ? 1 : 0, false);
    if (CUIComboBox* players = panelfields::Child<CUIComboBox>(this, kAdvStartPlayer)) {
      const int32_t count = players->GetList() ? static_cast<int32_t>(players->GetList()->GetCount()) : 0;
      // A start player outside the box's entries is shown as no selection instead of an index past
      // the end.
      players->SetCurSel(data.start_player >= 0 && data.start_player < count ? data.start_player : -1, false);
    }
  }
  MakeThumbnail();
  // Filling the controls is no edit, so events raised by the lines above must not come back
  // through OnMessage as "GameProps".
  DiscardControlEvents();
}

// Builds the thumbnail from the global map file and a button that shows it. An existing thumbnail
// is kept, and without a readable file nothing is made.
void CUIAdventurePanel::MakeThumbnail() {
  if (m_thumbnail) return;
  CBitmap* image = LoadBitmapFile(kGlobalMapFile, nullptr, false);
  if (!image) return;
  CBitmap* source = image;
  CBitmap* converted = nullptr;
  // Pixel type 3 is 5-5-5. If the conversion fails, source stays the original image and the type
  // test below gives up.
  if (image->GetPixelType() != 3 && ConvertBitmapTo555(image, &converted, true) == nullptr) source = converted;
  auto* thumb = new CBitmap();
  if (source->GetPixelType() != 3 || thumb->Create(kGlobalThumbWidth, kGlobalThumbHeight, 3, nullptr, 1, 0)) {
    delete thumb;
    delete converted;
    delete image;
    return;
  }
  // The rectangles include their last row and column, so a 640 by 480 image runs from 0, 0 to 639,
  // 479.
  const TShortRect all{0, 0, static_cast<int16_t>(source->GetWidth() - 1),
                       static_cast<int16_t>(source->GetHeight() - 1)};
  const TShortRect clip{0, 0, kGlobalThumbWidth - 1, kGlobalThumbHeight - 1};
  StretchBitmapFiltered(thumb, TShortPoint{0, 0}, TShortPoint{kGlobalThumbWidth - 1, kGlobalThumbHeight - 1}, source,
                        all, clip);
  // source points to one of these two, so they can be deleted only after the stretch.
  delete converted;
  delete image;
  delete m_thumbControl;
  m_thumbControl = nullptr;
  m_thumbnail = thumb;

  TShortRect r{0, 0, kGlobalMapWidth - 1, kGlobalMapHeight - 1};
  if (CWindow* path = FindChild(static_cast<int32_t>(kAdvImagePath))) {
    r.left = path->Rect().left;
    // The button lines up with the path field and starts 30 below its top. The edges are
    // inclusive: a left of 10 gives a right of 10 + 640 - 1 = 649.
    r.top = static_cast<int16_t>(path->Rect().top + 30);
    r.right = static_cast<int16_t>(r.left + kGlobalMapWidth - 1);
    r.bottom = static_cast<int16_t>(r.top + kGlobalMapHeight - 1);
  }
  auto* thumbImage = new CBitmapImage();
  thumbImage->SetBitmap(thumb, 1, 1, false);
  m_thumbControl = new CUIImgButton(this, &r, 0, kAdvThumbnail, 0);
  m_thumbControl->SetImage(thumbImage, "AAAAA");
  // The button is made in code and not by the layout, so it is told of its creation, made visible
  // and given its id here.
  UIDeliver(m_thumbControl, kUiMsgParentCreated, 0, 0);
  m_thumbControl->ModifyStyle(kWsVisible, 0, true);
  m_thumbControl->SetId(kAdvThumbnail);
  OnResized();
}

// Without a game only the base class's part runs. A value is written only when its control is
// there to supply it.
const char* CUIAdventurePanel::Apply() {
  CUIMapsListPanel::Apply();
  CZNEditGame* game = GetEditGame();
  if (!game) return nullptr;
  CZNGameData& data = game->EditGameData();
  std::string text;
  if (panelfields::GetText(this, kAdvName, &text)) data.name = text;
  if (panelfields::GetText(this, kAdvAuthor, &text)) data.author = text;
  if (panelfields::GetText(this, kAdvDescription, &text)) data.description = text;
  if (CUIComboBox* maps = panelfields::Child<CUIComboBox>(this, kAdvStartMap)) {
    const int32_t sel = maps->GetCurSel();
    // No selection, -1, keeps the stored start map, so a folder missing from the table survives an
    // edit of another field.
    if (sel >= 0 && static_cast<size_t>(sel) < m_mapFolders.size()) data.start_map = m_mapFolders[sel];
  }
  // A layout without the race box keeps the race it has.
  if (CUIComboBox* race = panelfields::Child<CUIComboBox>(this, kAdvInterface)) data.user_interface = race->GetCurSel() != 0 ? 1 : 0;
  if (CUIComboBox* players = panelfields::Child<CUIComboBox>(this, kAdvStartPlayer)) {
    const int32_t sel = players->GetCurSel();
    if (sel >= 0 && sel < 8) data.start_player = sel;
  }
  return nullptr;
}

void CUIAdventurePanel::RescanMaps() {
  if (CZNEditGame* game = GetEditGame()) {
    // The table is emptied first, so maps whose folders are gone drop out of it.
    game->EditMapList().clear();
    EnumerateMaps("CurrentGame/Maps/", &game->EditMapList());
  }
  Refresh();
  BroadcastChange(this, "MapsList");
}

const char* CUIAdventurePanel::ImportGlobalMap(const char* path) {
  const char* err = nullptr;
  CBitmap* image = LoadBitmapFile(path, &err, false);
  if (!image) return err ? err : "INVALIDFORMAT";
  CBitmap* source = image;
  CBitmap* converted = nullptr;
  if (image->GetPixelType() != 3) {
    if ((err = ConvertBitmapTo555(image, &converted, true)) != nullptr) {
      delete image;
      return err;
    }
    source = converted;
  }
  CBitmap map;
  err = map.Create(kGlobalMapWidth, kGlobalMapHeight, 3, nullptr, 1, 0);
  if (!err) {
    const TShortRect all{0, 0, static_cast<int16_t>(source->GetWidth() - 1),
                         static_cast<int16_t>(source->GetHeight() - 1)};
    const TShortRect clip{0, 0, kGlobalMapWidth - 1, kGlobalMapHeight - 1};
    StretchBitmapFiltered(&map, TShortPoint{0, 0}, TShortPoint{kGlobalMapWidth - 1, kGlobalMapHeight - 1}, source,
                          all, clip);
    // A failed Create and a failed write both end up in err and share the clean-up below.
    err = WriteFileReplacing(kGlobalMapFile, [&map](CFile* f) { return WriteBitmap(f, &map, -1); });
  }
  delete converted;
  delete image;
  if (err) return err;
  // Dropped before Refresh, because MakeThumbnail keeps a thumbnail that exists and the panel
  // would go on showing the old image.
  DropThumbnail();
  NotifyChange("global map image");
  Refresh();
  return nullptr;
}

// Text and selection changes end here and do not reach the base class; only those sent by a
// control of the first page count as a change of the description. The import button's message is
// passed on after the import.
int32_t CUIAdventurePanel::OnMessage(HeapMessage* msg) {
  if (msg->id == kTextMsgChanged || msg->id == kComboMsgSelection) {
    if (IsPageOne(panelfields::SenderId(msg))) NotifyChange("GameProps");
    return 0;
  }
  if (msg->id == kUiMsgNotify && msg->param1 == kAdvImportImage) {
    std::string path;
    if (panelfields::GetText(this, kAdvImagePath, &path) && !path.empty() && path.size() <= 4096) ImportGlobalMap(path.c_str());
  }
  return CUIMapsListPanel::OnMessage(msg);
}

CUIAdvBrowseable* MakeAdventureRootItem(int32_t rootKind) {
  if (rootKind == 0) return new CUIAdventureBrowseable();
  return new CUIScenarioBrowseable();
}
