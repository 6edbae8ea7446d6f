// The headless game screen of `dmtool game run`: a desktop of the game
// area's size that the running game builds its screen on (the game map
// window and what lies over it), for key and mouse lines and for
// `--frame ... --screen`. Its clock is the run's stepped clock; the message
// queue is served once per 50 ms frame, as the program's loop serves it
// once per pass. Also the summary's view lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CUIHeadlessHost;
class CZNGame;
struct ToolInputLine;

class GameRunScreen {
 public:
  // Creates the desktop (1024 x 768, or the game area's size) and makes it
  // the application's desktop.
  GameRunScreen();
  // The application's desktop becomes none again; the edge-scroll filter
  // goes.
  ~GameRunScreen();
  GameRunScreen(const GameRunScreen&) = delete;
  GameRunScreen& operator=(const GameRunScreen&) = delete;

  // After the game has started: the edge-scroll filter on the queue.
  void GameStarted();
  // One frame's pass: the clock at `now`, the messages due delivered.
  void Serve(uint32_t now);
  void Deliver(const ToolInputLine& line);
  // Repaints the whole game area and writes it as a 16-bit BMP; prints
  // "screen W H". A tool status (0 on success).
  int WriteScreen(const std::string& path);
  CUIHeadlessHost* Host() const { return m_host.get(); }

 private:
  std::unique_ptr<CUIHeadlessHost> m_host;
};

// The summary's view lines: "viewport L T R B" (when there is a view) and
// "fog visible V explvisible E" (when there is a fog layer).
void PrintViewSummary(CZNGame* game);
