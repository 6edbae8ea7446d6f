// Prompt lines of the game run's command files (see game_prompt_lines.h).
#include "game_prompt_lines.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "game/shell/basic_game.h"
#include "tool_args.h"

namespace {

struct PromptLine {
  uint32_t tick = 0;  // the tick, or the stepped clock's ms of an "@MS" line
  std::string text;
};

std::vector<PromptLine>& Kept() {
  static std::vector<PromptLine> lines;
  return lines;
}

// "@MS" lines, by the stepped clock (they also run while the game pauses).
std::vector<PromptLine>& KeptAtTime() {
  static std::vector<PromptLine> lines;
  return lines;
}

void RunDue(CZNBasicGame* game, std::vector<PromptLine>& lines, uint32_t due, const char* prefix) {
  while (!lines.empty() && lines.front().tick <= due) {
    const PromptLine line = lines.front();
    lines.erase(lines.begin());
    if (!game) continue;
    if (const char* err = game->Prompt(line.text.c_str())) std::printf("prompt %s%u: %s\n", prefix, line.tick, err);
  }
}

std::string Trim(const std::string& text) {
  const size_t a = text.find_first_not_of(" \t\r");
  if (a == std::string::npos) return std::string();
  return text.substr(a, text.find_last_not_of(" \t\r") - a + 1);
}

}  // namespace

bool TakeToolPromptLine(const std::string& line, std::string* error) {
  std::istringstream in(line);
  std::string tickText, verb;
  if (!(in >> tickText >> verb) || verb != "prompt") return false;
  const bool atTime = !tickText.empty() && tickText[0] == '@';
  int64_t tick = 0;
  if (!ParseToolInteger(atTime ? tickText.substr(1) : tickText, 0, UINT32_MAX, &tick)) {
    *error = (atTime ? "bad time \"" : "bad tick \"") + tickText + "\"";
    return true;
  }
  std::string rest;
  std::getline(in, rest);
  PromptLine kept{static_cast<uint32_t>(tick), Trim(rest)};
  if (kept.text.empty()) {
    *error = "expected \"T prompt TEXT\"";
    return true;
  }
  error->clear();
  // Lines of one tick run in file order.
  std::vector<PromptLine>& lines = atTime ? KeptAtTime() : Kept();
  auto at = lines.begin();
  while (at != lines.end() && at->tick <= kept.tick) ++at;
  lines.insert(at, kept);
  return true;
}

void RunToolPromptLines(CZNBasicGame* game, uint32_t tick, uint32_t clock) {
  RunDue(game, Kept(), tick, "");
  RunDue(game, KeptAtTime(), clock, "@");
}
