// Prompt lines of the game run's command files (see game_prompt_lines.h).
#include "game_prompt_lines.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "game/shell/basic_game.h"
#include "tool_args.h"

namespace {

struct PromptLine {
  uint32_t tick = 0;
  std::string text;
};

std::vector<PromptLine>& Kept() {
  static std::vector<PromptLine> lines;
  return lines;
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
  int64_t tick = 0;
  if (!ParseToolInteger(tickText, 0, UINT32_MAX, &tick)) {
    *error = "bad tick \"" + tickText + "\"";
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
  std::vector<PromptLine>& lines = Kept();
  auto at = lines.begin();
  while (at != lines.end() && at->tick <= kept.tick) ++at;
  lines.insert(at, kept);
  return true;
}

void RunToolPromptLines(CZNBasicGame* game, uint32_t tick) {
  std::vector<PromptLine>& lines = Kept();
  while (!lines.empty() && lines.front().tick <= tick) {
    const PromptLine line = lines.front();
    lines.erase(lines.begin());
    if (!game) continue;
    if (const char* err = game->Prompt(line.text.c_str())) std::printf("prompt %u: %s\n", line.tick, err);
  }
}
