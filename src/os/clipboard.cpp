// Clipboard text, and the UTF-8 / UTF-16 conversions of the os layer.
#include "os/clipboard.h"

#include <SDL.h>

#include "os/video_internal.h"

namespace os {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at s[i]; advances i. Overlong forms,
// surrogates and values above U+10FFFF give U+FFFD (one byte consumed).
char32_t DecodeUtf8(const unsigned char* s, size_t n, size_t* i) {
  unsigned char c = s[*i];
  if (c < 0x80) {
    ++*i;
    return c;
  }
  int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (len == 0 || *i + len > n) {
    ++*i;
    return kReplacement;
  }
  // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. E2 82 AC starts as 2, becomes 0x82 with the second byte and 0x20AC with the third.
  char32_t v = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = s[*i + k];
    if ((cc & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the bytes after it get decoded afresh: E2 41 42 gives
      // U+FFFD, then A and B.
      ++*i;
      return kReplacement;
    }
    v = (v << 6) | (cc & 0x3F);
  }
  // Indexed by length: the smallest value that needs that many bytes. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong; the two 80 bytes then give U+FFFD each as well.
  static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    ++*i;
    return kReplacement;
  }
  *i += len;
  return v;
}

void AppendUtf8(std::string* out, char32_t v) {
  if (v < 0x80) {
    out->push_back(char(v));
  } else if (v < 0x800) {
    out->push_back(char(0xC0 | (v >> 6)));
    out->push_back(char(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out->push_back(char(0xE0 | (v >> 12)));
    out->push_back(char(0x80 | ((v >> 6) & 0x3F)));
    out->push_back(char(0x80 | (v & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (v >> 18)));
    out->push_back(char(0x80 | ((v >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((v >> 6) & 0x3F)));
    out->push_back(char(0x80 | (v & 0x3F)));
  }
}

// The text up to its first zero character.
std::string CutAtZero(const std::string& s) { return s.substr(0, s.find('\0')); }

}  // namespace

std::u16string Utf8ToUtf16(const char* utf8, size_t length) {
  std::u16string out;
  if (!utf8) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  size_t i = 0;
  while (i < length) {
    char32_t v = DecodeUtf8(s, length, &i);
    if (v >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give D83D and its low ten bits,
      // 0x200, give DE00.
      v -= 0x10000;
      out.push_back(char16_t(0xD800 + (v >> 10)));
      out.push_back(char16_t(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(char16_t(v));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* utf16, size_t length) {
  std::string out;
  if (!utf16) return out;
  for (size_t i = 0; i < length; ++i) {
    char32_t v = utf16[i];
    // A high surrogate pairs only with a low one right after it, and the length test keeps the
    // look-ahead inside the text. A lone surrogate of either kind falls to the next branch.
    if (v >= 0xD800 && v <= 0xDBFF && i + 1 < length && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      v = 0x10000 + ((v - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (v >= 0xD800 && v <= 0xDFFF) {
      v = kReplacement;
    }
    AppendUtf8(&out, v);
  }
  return out;
}

bool SetClipboardText(const std::string& utf8) {
  // Normalise: invalid sequences become U+FFFD, the text ends at a zero.
  std::u16string wide = Utf8ToUtf16(utf8.data(), utf8.size());
  std::string text = CutAtZero(Utf16ToUtf8(wide.data(), wide.size()));
  if (video::Headless()) {
    video::Get().clipboard = text;
    return true;
  }
  return SDL_SetClipboardText(text.c_str()) == 0;
}

bool SetClipboardText16(const std::u16string& utf16) {
  return SetClipboardText(Utf16ToUtf8(utf16.data(), utf16.size()));
}

std::string GetClipboardText() {
  if (video::Headless()) return video::Get().clipboard;
  char* text = SDL_GetClipboardText();
  std::string out = text ? text : "";
  SDL_free(text);
  // Text set by other programs has not been through SetClipboardText, so it is normalised here by
  // the same round trip. The headless text was normalised when it was stored.
  std::u16string wide = Utf8ToUtf16(out.data(), out.size());
  return Utf16ToUtf8(wide.data(), wide.size());
}

std::u16string GetClipboardText16() {
  std::string text = GetClipboardText();
  return Utf8ToUtf16(text.data(), text.size());
}

bool HasClipboardText() { return !GetClipboardText().empty(); }

}  // namespace os
