// 8-bit bitmap fonts: the descriptor, the shared measuring, and the
// platform's resource loaders.
//
// Design: both 8-bit font kinds keep one descriptor and measure through the
// same two routines here, so a text measures the same whatever draws it.
// The resource loaders of this file are what the foundation's resource
// locator calls for the types it cannot know: bitmaps, 8-bit fonts and ABCF
// fonts. Saving writes a temporary file and renames it into place, so a
// failed save leaves the old file as it was.
#include "text/font.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_str.h"
#include "foundation/resource_cache.h"
#include "text/abcf_font.h"
#include "gfx/bitmap.h"
#include "text/bmp_font.h"
#include "text/sfont.h"

DM_DEFINE_CLASS(CFont)

namespace {

int16_t Rd16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }
void Wr16(uint8_t* p, int16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(uint16_t(v) >> 8);
}

}  // namespace

void FontDescriptor::Decode(const uint8_t bytes[kSize]) {
  std::memcpy(reserved0, bytes, 32);
  height = Rd16(bytes + 32);
  maxWidth = Rd16(bytes + 34);
  std::memcpy(reserved1, bytes + 36, 10);
  spacing = Rd16(bytes + 46);
  glyphCount = Rd16(bytes + 48);
  std::memcpy(widths, bytes + 50, 256);
  std::memcpy(glyphIndex, bytes + 306, 256);
}

void FontDescriptor::Encode(uint8_t bytes[kSize]) const {
  std::memcpy(bytes, reserved0, 32);
  Wr16(bytes + 32, height);
  Wr16(bytes + 34, maxWidth);
  std::memcpy(bytes + 36, reserved1, 10);
  Wr16(bytes + 46, spacing);
  Wr16(bytes + 48, glyphCount);
  std::memcpy(bytes + 50, widths, 256);
  std::memcpy(bytes + 306, glyphIndex, 256);
}

const char* CFont::SetData(CBitmap*, const FontDescriptor&) { return ERR_NOTIMPL; }
const char* CFont::Load(CFile*) { return ERR_NOTIMPL; }
const char* CFont::Save(CFile*) { return ERR_NOTIMPL; }
void CFont::DrawText(CDC*, int32_t, int32_t, const char*, int32_t, const uint8_t*) {}
void CFont::DrawTextRGB(CDC*, int32_t, int32_t, const char*, int32_t, const TColor*, int32_t) {}
void CFont::DrawTextColors(CDC*, int32_t, int32_t, const char*, int32_t, const uint32_t*, int32_t) {}

int32_t CFont::TextLength(const char* text, int32_t length) {
  if (!text) return 0;
  return length < 0 ? int32_t(StrLength(text)) : length;
}

int16_t CFont::TextWidth(const char* text, int32_t length) {
  const int32_t n = TextLength(text, length);
  int16_t w = 0;
  for (int32_t i = 0; i < n; i++) {
    w = int16_t(w + m_descriptor.widths[uint8_t(text[i])] - m_descriptor.spacing);
  }
  return w != 0 ? int16_t(w + m_descriptor.spacing) : 0;
}

int16_t CFont::CharWidth(uint8_t ch) { return m_descriptor.widths[ch]; }

int16_t CFont::GetHeight() { return m_descriptor.height; }

int32_t CFont::CharsThatFit(int16_t width, const char* text, int32_t length) {
  const int32_t n = TextLength(text, length);
  int16_t r = width;
  for (int32_t i = 0; i < n; i++) {
    r = int16_t(r + m_descriptor.spacing - m_descriptor.widths[uint8_t(text[i])]);
    if (r < 0) return i;
  }
  return n;
}

// ---- resource loaders ----

namespace {

// Writes `path` through a temporary file beside it: the old file is moved
// aside, the new one renamed into place, and the old one put back when that
// fails.
template <class WriteFn>
const char* SaveReplacing(const char* path, WriteFn write) {
  char temp[520], backup[520];
  const uint32_t n = StrLength(path);
  if (n + 5 > sizeof(temp)) return ERR_BUFFERTOOSMALL;
  StrAppend(StrCopy(temp, path), ".tmp");
  StrAppend(StrCopy(backup, path), ".bak");
  const char* err = ERR_FILE;
  CFile* file = FileOpen(temp, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS,
                         &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  err = write(file);
  if (!err) err = file->Flush();
  delete file;
  if (err) {
    FileDelete(temp);
    return err;
  }
  const bool hadOld = FileExists(path);
  if (hadOld) {
    FileDelete(backup);
    if ((err = FileRename(path, backup))) {
      FileDelete(temp);
      return err;
    }
  }
  if ((err = FileRename(temp, path))) {
    if (hadOld) FileRename(backup, path);
    FileDelete(temp);
    return err;
  }
  if (hadOld) FileDelete(backup);
  return nullptr;
}

const char* LoadBitmapResource(const char* path, CObject** out) {
  const char* err = nullptr;
  CBitmap* bitmap = LoadBitmapFile(path, &err, false);
  *out = bitmap;
  return bitmap ? nullptr : (err ? err : ERR_UNKNOWN);
}

const char* SaveBitmapResource(const char* path, CObject* object) {
  CBitmap* bitmap = KindOf<CBitmap>(object);
  if (!bitmap) return ERR_BADPARAMS;
  return SaveReplacing(path, [bitmap](CFile* file) { return WriteBitmap(file, bitmap, -1); });
}

uint32_t BitmapCacheSize(CObject* object) {
  CBitmap* bitmap = KindOf<CBitmap>(object);
  return bitmap ? bitmap->GetByteSize() + 26 : 0;
}

const char* LoadFontResource(const char* path, CObject** out) {
  CFile* file = FileOpen(path, FILE_MODE_READ, nullptr);
  if (!file) return ERR_BADPARAMS;
  uint8_t magic[4] = {};
  uint32_t got = 0;
  file->Read(magic, 4, &got);
  file->Seek(0, FILE_SEEK_SET);
  CFont* font = nullptr;
  if (got == 4 && std::memcmp(magic, "SFNT", 4) == 0) {
    font = new CSFont;
  } else {
    font = new CBMPFont;
  }
  const char* err = font->Load(file);
  delete file;
  if (err) {
    delete font;
    return err;
  }
  *out = font;
  return nullptr;
}

const char* SaveFontResource(const char* path, CObject* object) {
  CFont* font = KindOf<CFont>(object);
  if (!font) return ERR_BADPARAMS;
  return SaveReplacing(path, [font](CFile* file) { return font->Save(file); });
}

uint32_t FontCacheSize(CObject* object) {
  CFont* font = KindOf<CFont>(object);
  if (!font) return 0;
  const FontDescriptor& d = font->GetDescriptor();
  auto positive = [](int16_t v) { return v > 0 ? uint32_t(v) : 0u; };
  return positive(d.maxWidth) * positive(d.height) * positive(d.glyphCount) + 566;
}

const char* LoadWideFontResource(const char* path, CObject** out) {
  CABCFont* font = LoadABCFont(path);
  *out = font;
  return font ? nullptr : ERR_UNKNOWN;
}

uint32_t WideFontCacheSize(CObject*) { return 65536; }

}  // namespace

void RegisterPlatformResourceLoaders() {
  RegisterResourceLoader(RES_TYPE_BITMAP, {LoadBitmapResource, SaveBitmapResource, BitmapCacheSize});
  RegisterResourceLoader(RES_TYPE_FONT, {LoadFontResource, SaveFontResource, FontCacheSize});
  RegisterResourceLoader(RES_TYPE_WIDE_FONT, {LoadWideFontResource, nullptr, WideFontCacheSize});
}
