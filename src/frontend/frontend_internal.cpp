/*
 * Gives the menus common helpers for translation, logging, file reading and window placement.
 * CentreOnDesktop works out an offset and leaves the move to MoveBy, which does nothing for a null
 * window or a zero offset.
 */
#include "frontend/frontend_internal.h"

#include <memory>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "gfx/desktop.h"
#include "text/language.h"
#include "ui/control.h"
#include "ui/dialog.h"

namespace frontend {

std::string Translate(const char* text, const char* context) {
  if (!g_gameTranslation) return text;
  return g_gameTranslation->Translate(text, context);
}

void Log(const char* format, const char* text) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines(format, text);
}

// *out changes only on success. A short read counts as a failure, while an empty file succeeds
// with an empty string and is never read.
bool ReadGameFile(const char* path, std::string* out) {
  const char* err = nullptr;
  std::unique_ptr<CFile> file(FileOpen(path, FILE_MODE_READ, &err));
  if (!file) return false;
  const uint32_t size = file->GetSize();
  std::string bytes(size, '\0');
  uint32_t got = 0;
  if (size && (file->Read(bytes.data(), size, &got) || got != size)) return false;
  *out = std::move(bytes);
  return true;
}

void MoveBy(CWindow* window, int32_t dx, int32_t dy) {
  if (!window || (dx == 0 && dy == 0)) return;
  TShortRect r = window->Rect();
  r.left = static_cast<int16_t>(r.left + dx), r.right = static_cast<int16_t>(r.right + dx);
  r.top = static_cast<int16_t>(r.top + dy), r.bottom = static_cast<int16_t>(r.bottom + dy);
  window->SetRect(r, true, true);
  // A control also keeps an anchor rectangle, which has to move along or it would still describe
  // the old place.
  if (auto* control = KindOf<CUIControl>(window)) control->SetAnchorRect(r);
}

void CentreOnDesktop(CWindow* window) {
  CDesktop* desktop = window ? window->Desktop() : nullptr;
  if (!desktop) return;
  const TShortRect d = desktop->Rect(), r = window->Rect();
  // Subtracts the midpoints, each halved in whole numbers: for a 200 x 100 window at 0, 0 on a 640
  // x 480 desktop, dx = 319 - 99 = 220 and dy = 239 - 49 = 190.
  MoveBy(window, static_cast<int16_t>((d.left + d.right) / 2) - static_cast<int16_t>((r.left + r.right) / 2),
         static_cast<int16_t>((d.top + d.bottom) / 2) - static_cast<int16_t>((r.top + r.bottom) / 2));
}

void ChildStyle(CUIDialog* dialog, uint32_t id, uint32_t set, uint32_t clear) {
  if (!dialog) return;
  if (CWindow* c = dialog->FindChild(static_cast<int32_t>(id))) c->ModifyStyle(set, clear, true);
}

}  // namespace frontend
