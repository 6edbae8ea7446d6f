// Cursors of the window system, and the making of os cursors from cursor
// records.
//
// A CWinCursor is a CCursor (bitmap.h) that carries its own os cursor: one of
// the system's standard cursors, chosen by name, or one made from a picture.
// The program has no cursor resources of its own: a name that is not a
// standard one gives a cursor without os cursor, which shows as the arrow.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/bitmap.h"

namespace os {
class Cursor;
}

class CWinCursor : public CCursor {
  DM_DECLARE_CLASS(CWinCursor, CCursor)

 public:
  // With `load`, the names "IDC_CROSS", "IDC_WAIT", "IDC_ARROW", "IDC_SIZEALL"
  // and "IDC_APPSTARTING" (compared with case) select the system's standard
  // cross, wait, arrow, move and working-in-background cursors.
  CWinCursor(const char* name, bool load);
  // A cursor from a picture, which the cursor then owns (`bitmap`): pixels
  // equal to `transparent` are not drawn; the hot spot is clamped into the
  // picture. The os cursor is made in colour, cut at the system's cursor size.
  CWinCursor(const char* name, CBitmap* picture, int16_t hotX, int16_t hotY, uint32_t transparent);
  ~CWinCursor() override;
  CWinCursor(const CWinCursor&) = delete;
  CWinCursor& operator=(const CWinCursor&) = delete;

  // The os cursor, null when none could be made (the arrow is shown).
  os::Cursor* GetOsCursor() const { return m_osCursor; }
  const std::string& GetName() const { return m_name; }

 private:
  std::string m_name;
  os::Cursor* m_osCursor = nullptr;
  CBitmap* m_ownedPicture = nullptr;
};

// The os cursor for a cursor record: null (the arrow) for a null record; a
// CWinCursor's own os cursor (`*owned` false); for a record whose picture is
// an 8-bit bitmap, a new two-colour cursor of the system's cursor size (pixels
// equal to the transparent value are not drawn, value 0 is black, every other
// value white; `*owned` true, the caller deletes it); null for any other
// record.
os::Cursor* MakeOsCursor(CCursor* cursor, bool* owned);
