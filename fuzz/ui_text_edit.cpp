// Fuzz entry point for the text control's editing: the bytes pick a buffer
// size, an undo buffer size and a sequence of keys, characters, pastes,
// undos and redos on a multi-line editor with a box font. After every step
// the length stays below the limit, the text is terminated and the line
// starts rise from 0 within the text; never a crash or a write outside the
// buffers.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "gfx/desktop.h"
#include "text/abcf_font.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"

namespace {

CABCFont* BoxFont() {
  static std::vector<uint8_t> bytes;
  static CABCFont* font = nullptr;
  if (font) return font;
  AbcfFontSource src;
  src.defaultChar = '?';
  AbcfFaceSource face;
  face.metrics[0] = 10;
  face.metrics[4] = 2;
  for (uint32_t c = 0x20; c < 0x7F; ++c) {
    AbcfGlyphSource g;
    g.code = c;
    g.a = 0, g.b = c == 'i' ? 3 : 8, g.c = 0;
    g.left = 0, g.right = -1, g.top = 0, g.bottom = -1;
    face.glyphs.push_back(g);
  }
  src.faces.push_back(face);
  BuildABCFontData(src, &bytes);
  font = new CABCFont();
  font->Load(new CBufFile(bytes.data(), int32_t(bytes.size())), true);
  return font;
}

void Check(CUITextW* t, int32_t size) {
  const int32_t n = t->GetLength();
  if (n < 0 || n > (size < 2 ? 0 : size - 2) || t->GetBuffer()[n] != 0) std::abort();
  int32_t last = -1;
  for (int32_t i = 0; i < t->GetLineCount(); ++i) {
    const int32_t s = t->GetLineStart(i);
    if ((i == 0 && s != 0) || s < last || s > n) std::abort();
    last = s;
  }
  if (t->GetCaret() > n || t->GetSelStart() > t->GetSelEnd() || t->GetSelEnd() > n) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CUIHeadlessHost* host = new CUIHeadlessHost(320, 240);
  if (size < 3) return 0;
  const int32_t bufferSize = 1 + data[0] % 40;
  const int32_t undoSize = data[1] * 2;
  auto* dlg = new CUITemplateDlg(host->Desktop());
  std::vector<char16_t> buffer(static_cast<size_t>(bufferSize));
  const uint32_t style = kUiVisible | kTextEdit | kTextMultiline | kTextUndo |
                         ((data[2] & 1) ? kTextNumber : 0) | ((data[2] & 2) ? kTextAutoWidth : 0);
  auto* t = new CUITextW(dlg, nullptr, style, 1, 0);
  t->SetRect({0, 0, 63, 35}, false, false);
  t->SetTextWidth(40 + (data[2] >> 2));
  t->SetBuffer(buffer.data(), bufferSize, BoxFont(), nullptr, undoSize);
  host->Desktop()->SetFocus(t);
  static const uint32_t kKeys[] = {37, 39, 38, 40, 36, 35, 33, 34, 8, 46, 13, 9};
  for (size_t i = 3; i + 1 < size; i += 2) {
    const uint8_t op = data[i], arg = data[i + 1];
    switch (op % 8) {
      case 0: host->Char(char16_t(arg < 32 ? arg : arg % 96 + 32)); break;
      case 1: host->KeyDown(kKeys[arg % 12]); break;
      case 2: {
        std::u16string paste;
        for (int k = 0; k < arg % 9; ++k) paste.push_back(k % 3 == 2 ? u'\r' : char16_t('a' + arg % 7 + k));
        t->Paste(paste.c_str());
        break;
      }
      case 3: t->Undo(); break;
      case 4: t->Redo(); break;
      case 5: t->SetCaretPos(arg % (bufferSize + 2), true, (arg & 0x80) != 0); break;
      case 6: host->Hold(arg & 1 ? 16 : 17, (arg & 2) != 0); break;
      default: t->ReplaceRange(arg % 7, arg % 11, u"x\ny", arg % 4, true); break;
    }
    Check(t, bufferSize);
  }
  host->Hold(16, false);
  host->Hold(17, false);
  delete dlg;
  host->Flush();
  return 0;
}
