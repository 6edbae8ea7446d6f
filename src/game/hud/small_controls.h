// Three controls of the game's registry that are not tied to the selection:
//  - CZNUIBrushSize: a strip of at most 7 image cells of which one is
//    selected (drawn from the image's second row); a left press selects the
//    cell under it. The dialog that holds it reads the selection.
//  - CZNUIBmpScrollCtl: a bitmap scrolling sideways at Speed pixels a
//    second (negative: the other way), wrapping seamlessly; the offset
//    depends only on the time since Start, never on how often its timer
//    message (0x1304857) arrives. Time comes from the injectable clock.
//  - CZNUIPlayerComboBox: a combo box of the players' names ("Player N"
//    for an empty one), filled when its dialog is created.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/combo_box.h"
#include "ui/control.h"

class CBitmap;
class CUITemplateReader;

constexpr int32_t kBrushSizeMaxCells = 7;
constexpr uint32_t kBmpScrollTimerMsg = 0x1304857;

class CZNUIBrushSize : public CUIControl {
 public:
  DM_DECLARE_KIND(CZNUIBrushSize, CUIControl)

  CZNUIBrushSize(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);
  // Gives back the image (resource cache).
  ~CZNUIBrushSize() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  void SetImage(CBitmap* image);
  CBitmap* GetImage() const { return m_image; }
  void SetCellSize(int16_t width, int16_t height) { m_cellWidth = width, m_cellHeight = height; }
  // One cell per character, the character minus '1' its image column; a
  // list longer than 7 cells is cut to 7. Answers whether it was cut.
  bool SetFrames(const std::string& frames);
  int32_t CellCount() const { return m_cellCount; }
  int32_t CellColumn(int32_t i) const { return i >= 0 && i < m_cellCount ? m_columns[i] : -1; }
  int32_t Selected() const { return m_selected; }
  void SetSelected(int32_t cell) { m_selected = cell; }

 private:
  CBitmap* m_image = nullptr;
  int16_t m_cellWidth = 0;
  int16_t m_cellHeight = 0;
  int32_t m_columns[kBrushSizeMaxCells] = {};
  int32_t m_cellCount = 0;
  int32_t m_selected = 0;
};

class CZNUIBmpScrollCtl : public CUIControl {
 public:
  DM_DECLARE_CLASS(CZNUIBmpScrollCtl, CUIControl)

  CZNUIBmpScrollCtl(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);
  // Gives back the image (resource cache).
  ~CZNUIBmpScrollCtl() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;

  // Stores the image (given back by the destructor), the speed and the
  // update period; the start offset is now modulo the image width; sends the
  // timer message at once. Answers 0.
  virtual int32_t Start(CBitmap* image, int16_t speed, uint32_t period);

  // The offset for a message due at `due` (ms of the injectable clock).
  uint32_t OffsetAt(uint32_t due) const;
  uint32_t Offset() const { return m_offset; }
  uint32_t StartOffset() const { return m_startOffset; }
  uint32_t Period() const { return m_period; }
  int16_t Speed() const { return m_speed; }
  CBitmap* GetImage() const { return m_image; }

 private:
  CBitmap* m_image = nullptr;
  int16_t m_speed = 0;
  uint32_t m_period = 10;
  uint32_t m_startTime = 0;
  uint32_t m_offset = 0;
  uint32_t m_startOffset = 0;
};

class CZNUIPlayerComboBox : public CUIComboBox {
 public:
  DM_DECLARE_CLASS(CZNUIPlayerComboBox, CUIComboBox)

  // Lists 16 players unless SetPlayerCount changes it.
  explicit CZNUIPlayerComboBox(CWindow* parent);

  int32_t OnMessage(HeapMessage* msg) override;
  // Empties the list; adds player i's name, or the translated "Player %d1"
  // with i + 1 for an empty one, for i from 0 to the count - 1; selects
  // item 0.
  void Fill(bool notify);
  // At most the 16 player records.
  void SetPlayerCount(uint32_t count) { m_count = count < 16 ? count : 16; }
  uint32_t PlayerCount() const { return m_count; }
  // The listed names, in order (the store grows with them).
  const std::string& NameStore() const { return m_names; }

 private:
  uint32_t m_count = 16;
  std::string m_names;  // each name ended by a zero byte
};

// The player names the combo box lists (test and tool hook; null: the
// running game's player records).
typedef std::string (*PlayerNameLookup)(int32_t player);
void SetPlayerNameLookup(PlayerNameLookup lookup);

const char* UILoadBrushSize(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadBmpScroll(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadPlayerCombobox(CWindow** control, CWindow* parent, CUITemplateReader* reader);
