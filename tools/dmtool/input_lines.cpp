// Keyboard and mouse lines of dmtool's event files.
#include "input_lines.h"

#include <sstream>

#include "gfx/system.h"
#include "gfx/system_window.h"
#include "tool_args.h"
#include "ui/headless_host.h"

namespace {

// Turns the words of a scripted input line into a ToolInputLine and plays it on a headless host.
// ParseToolInputLine picks the key or the mouse parser by the verb; each parser fills a local line
// and copies it to the caller only once every word was accepted, and answers an error text
// otherwise. DeliverToolInput then makes host calls and main-window events of the parsed line,
// relying on the ranges the parsers checked. Nothing is kept here between lines: what stays
// pressed lives in the host.
bool InputLinesParseInt(const std::string& text, int64_t low, int64_t high, int64_t* out) {
  return ParseToolInteger(text, low, high, out);
}

// One modifier word; false when the word is none.
bool Modifier(const std::string& word, ToolInputLine* out) {
  // The assignment is also the result, so a known word sets its flag and answers true in one step.
  if (word == "shift") return out->shift = true;
  if (word == "ctrl") return out->ctrl = true;
  if (word == "alt") return out->alt = true;
  return false;
}

// The UTF-16 unit of a one-character UTF-8 word (outside the surrogates);
// 0 when the word is not exactly one such character.
char16_t SingleCharacter(const std::string& word) {
  // Read as unsigned bytes: where plain char is signed, lead bytes from 0x80 up would be negative
  // and pass the ASCII test below.
  const auto* s = reinterpret_cast<const unsigned char*>(word.data());
  const size_t n = word.size();
  uint32_t c = 0;
  if (n == 1 && s[0] < 0x80) {
    c = s[0];
  } else if (n == 2 && (s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80) {
    // Bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
    c = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    // A value that fits one byte is an overlong form here and counts as no character.
    if (c < 0x80) c = 0;
  } else if (n == 3 && (s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
    c = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    // Drops overlong forms and lone surrogates. E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC and
    // passes.
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0;
  }
  return static_cast<char16_t>(c);
}

struct MouseEventName {
  const char* name;
  uint32_t code;
};
// "enter" has no main-window event of its own: it is a move onto the point.
constexpr MouseEventName kMouseEvents[] = {
    {"enter", kEvMouseMove},        {"leave", kEvMouseLeft},        {"move", kEvMouseMove},
    {"ldown", kEvLButtonDown},      {"lup", kEvLButtonUp},          {"ldbl", kEvLButtonDouble},
    {"rdown", kEvRButtonDown},      {"rup", kEvRButtonUp},          {"rdbl", kEvRButtonDouble},
    {"mdown", kEvMButtonDown},      {"mup", kEvMButtonUp},          {"wheel", kEvMouseWheel},
};

// The casts lose nothing, since ParseToolMouseLine limits both coordinates to the 16-bit range.
uintptr_t Packed(int32_t x, int32_t y) {
  return TShortPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)}.Pack();
}

}  // namespace

// On an error `out` keeps its old contents.
std::string ParseToolKeyLine(std::istream& in, ToolInputLine* out) {
  ToolInputLine line;
  line.kind = ToolInputLine::kKey;
  std::string dir, vkText, word;
  if (!(in >> dir >> vkText)) return "expected \"key down|up VK\"";
  if (dir != "down" && dir != "up") return "expected down or up, not \"" + dir + "\"";
  line.down = dir == "down";
  int64_t vk = 0;
  if (!InputLinesParseInt(vkText, 1, 0xFFFF, &vk)) return "bad key \"" + vkText + "\"";
  line.vk = static_cast<uint32_t>(vk);
  while (in >> word) {
    if (Modifier(word, &line)) continue;
    if (word == "char") {
      std::string c;
      if (!(in >> c)) return "\"char\" needs a character";
      line.ch = SingleCharacter(c);
      if (!line.ch) return "bad character \"" + c + "\"";
      continue;
    }
    return "bad key word \"" + word + "\"";
  }
  *out = line;
  return std::string();
}

std::string ParseToolMouseLine(std::istream& in, ToolInputLine* out) {
  ToolInputLine line;
  line.kind = ToolInputLine::kMouse;
  std::string name, xText, yText, word;
  if (!(in >> name >> xText >> yText)) return "expected \"mouse EVENT X Y\"";
  bool known = false;
  for (const MouseEventName& e : kMouseEvents)
    if (name == e.name) known = true, line.code = e.code;
  if (!known) return "unknown mouse event \"" + name + "\"";
  int64_t x = 0, y = 0, n = 0;
  if (!InputLinesParseInt(xText, -32768, 32767, &x) || !InputLinesParseInt(yText, -32768, 32767, &y))
    return "bad point \"" + xText + " " + yText + "\"";
  line.x = static_cast<int32_t>(x);
  line.y = static_cast<int32_t>(y);
  while (in >> word) {
    if (Modifier(word, &line)) continue;
    // A word that is no modifier must be the notch count; the last one given wins, and only wheel
    // delivery reads it.
    if (!InputLinesParseInt(word, -1000, 1000, &n)) return "bad mouse word \"" + word + "\"";
    line.n = static_cast<int32_t>(n);
  }
  *out = line;
  return std::string();
}

// Keep these verbs in step with the branches of ParseToolInputLine.
bool IsToolInputVerb(const std::string& verb) { return verb == "key" || verb == "mouse"; }

std::string ParseToolInputLine(const std::string& verb, std::istream& in, ToolInputLine* out) {
  if (verb == "key") return ParseToolKeyLine(in, out);
  if (verb == "mouse") return ParseToolMouseLine(in, out);
  return "unknown input verb \"" + verb + "\"";
}

void DeliverToolInput(CUIHeadlessHost* host, const ToolInputLine& line) {
  if (!host) return;
  CSystem* system = host->System();
  // Virtual keys 16, 17 and 18 are shift, ctrl and alt; `want` uses the same order, so index i
  // stands for key 16 + i in both loops. The state is read before anything is pressed.
  const bool held[3] = {system->IsKeyDown(16), system->IsKeyDown(17), system->IsKeyDown(18)};
  const bool want[3] = {line.shift, line.ctrl, line.alt};
  for (int i = 0; i < 3; ++i)
    if (want[i]) host->Hold(16 + i, true);
  CSystemWindow* main = host->MainWindow();
  if (line.kind == ToolInputLine::kKey) {
    if (line.down) {
      host->KeyDown(line.vk);
      if (line.ch) host->Char(line.ch);
    } else {
      host->KeyUp(line.vk);
    }
  } else if (line.code == kEvMouseWheel) {
    host->Wheel(line.x, line.y, line.n);
  } else if (line.code == kEvMouseLeft) {
    // The point is still required by the parser but is not sent.
    main->SendEvent(kEvMouseLeft, 0, 0, nullptr);
  } else {
    // The pointer moves onto the point before a button event, as the
    // platform reports it.
    if (line.code != kEvMouseMove) main->SendEvent(kEvMouseMove, Packed(line.x, line.y), 0, nullptr);
    main->SendEvent(line.code, Packed(line.x, line.y), 0, nullptr);
  }
  // A shift that was down before this line stays down even when the line names shift too.
  for (int i = 0; i < 3; ++i)
    if (want[i] && !held[i]) host->Hold(16 + i, false);
}
