// Desktop lines of the game run's command files (see game_ui_lines.h).
#include "game_ui_lines.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "commands.h"
#include "game/gameplay/conv_wait_list.h"
#include "game/gameplay/feedback.h"
#include "game_screen.h"
#include "tool_args.h"

namespace {

struct UiLine {
  bool atTime = false;  // "@MS": `when` is a clock time; else a tick
  uint32_t when = 0;
  std::string text;
};

// The one list all functions here share, built on first use. Lines stay in it from parsing until
// RunToolUiLines takes them out.
std::vector<UiLine>& Kept() {
  static std::vector<UiLine> lines;
  return lines;
}

}  // namespace

bool TakeToolUiLine(const std::string& line, std::string* error) {
  std::istringstream in(line);
  std::string first, verb;
  // False leaves *error untouched, so the caller can try the line as something else. Past this
  // point the answer is true even for a malformed line, with the reason in *error.
  if (!(in >> first >> verb) || verb != "ui") return false;
  UiLine kept;
  kept.atTime = !first.empty() && first[0] == '@';
  int64_t when = 0;
  // The range check comes before the narrowing cast below. "@1500 ui ldown 10 20" gives atTime
  // true, when 1500 and text "ldown 10 20".
  if (!ParseToolInteger(kept.atTime ? first.substr(1) : first, 0, UINT32_MAX, &when)) {
    *error = kept.atTime ? "bad time \"" + first + "\"" : "bad tick \"" + first + "\"";
    return true;
  }
  kept.when = static_cast<uint32_t>(when);
  // Takes the rest of the line with its leading blank; the trim also drops the carriage return of
  // a CRLF file.
  std::getline(in, kept.text);
  const size_t a = kept.text.find_first_not_of(" \t");
  const size_t b = kept.text.find_last_not_of(" \t\r");
  kept.text = a == std::string::npos ? std::string() : kept.text.substr(a, b - a + 1);
  if (kept.text.empty()) {
    *error = "expected \"T ui EVENT ...\" or \"@MS ui EVENT ...\"";
    return true;
  }
  error->clear();
  Kept().push_back(kept);
  return true;
}

bool HasToolUiLines() { return !Kept().empty(); }

bool HasTimedToolUiLines() {
  for (const UiLine& l : Kept())
    if (l.atTime) return true;
  return false;
}

void RunToolUiLines(GameRunScreen* screen, uint32_t tick, uint32_t clock) {
  std::vector<UiLine>& lines = Kept();
  // File order among the lines due now.
  for (size_t i = 0; i < lines.size();) {
    const UiLine& l = lines[i];
    // Due means at or before now: at clock 500 "@500" runs and "@501" stays. The index moves only
    // past kept lines, because erasing shifts the next one into place i.
    if (l.atTime ? l.when > clock : l.when > tick) {
      ++i;
      continue;
    }
    // Copied first, since the erase invalidates l.
    const std::string text = l.text;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    if (screen && !RunToolEventLine(screen->Host(), text)) std::printf("ui %s: not understood\n", text.c_str());
  }
}

void PrintConvWaitSummary() {
  if (g_convWaitList) {
    for (const WaitInfo& e : g_convWaitList->Entries())
      std::printf("waitlist %d %u %u %u %u\n", e.cango, unsigned(e.querysrc), unsigned(e.querytarget),
                  unsigned(e.objsource), unsigned(e.objtarget));
  }
  std::fputs(FeedbackSummaryLines().c_str(), stdout);
}
