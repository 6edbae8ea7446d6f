#include "game/shell/launch_options.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

struct Case {
  const char* text;
  int32_t mode;
  const char* name;
  int32_t join;
  int32_t count;
  uint32_t first;
  uint32_t second;
};

TEST(LaunchOptions, CommandLineTable) {
  const Case cases[] = {
      {nullptr, 2, "", 2, 0, 0, 0},
      {"", 2, "", 2, 0, 0, 0},
      {" \t\r\n", 2, "", 2, 0, 0, 0},
      {"-edit", 0, "", 2, 0, 0, 0},
      {"  -EDIT  -name \"Bob\"", 0, "", 2, 0, 0, 0},  // nothing after -edit is read
      {"-editor", 2, "", 2, 0, 0, 0},
      {"-name \"Ann Lee\"", 2, "Ann Lee", 2, 0, 0, 0},
      {"-name \"Ann\" -join 10.0.0.7", 1, "Ann", 1, 1, Ip(10, 0, 0, 7), 0},
      {"-name \"Ann\" -join 10.0.0.256", 2, "Ann", 1, 0, 0, 0},
      {"-join 192.168.1.20", 1, "", 1, 1, Ip(192, 168, 1, 20), 0},
      {"-join 1.2.3", 2, "", 1, 0, 0, 0},
      {"-join -1.2.3.4", 2, "", 1, 0, 0, 0},
      {"-host \"10.0.0.1 10.0.0.2\"", 1, "", 0, 2, Ip(10, 0, 0, 1), Ip(10, 0, 0, 2)},
      {"-host \"\"", 1, "", 0, 0, 0, 0},
      {"-host 10.0.0.1", 2, "", 0, 0, 0, 0},         // no quotes
      {"-host \"10.0.0.1", 2, "", 0, 0, 0, 0},       // no closing quote
      {"-host \"10.0.0.1 300.1.1.1 10.0.0.3\"", 1, "", 0, 1, Ip(10, 0, 0, 1), 0},
      {"-name Ann -join 1.2.3.4", 2, "", 2, 0, 0, 0},  // name without quotes
      {"-name \"Ann\"x -join 1.2.3.4", 2, "Ann", 2, 0, 0, 0},
      {"-hostx \"1.2.3.4\"", 2, "", 2, 0, 0, 0},
      {"-memorymap", 2, "", 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    std::unique_ptr<LaunchOptions> o(ParseCommandLine(c.text));
    EXPECT_EQ(o->mode, c.mode);
    EXPECT_EQ(o->playerName, c.name);
    EXPECT_EQ(o->join, c.join);
    EXPECT_EQ(o->addressCount, c.count);
    EXPECT_EQ(o->addresses[0], c.first);
    EXPECT_EQ(o->addresses[1], c.second);
  }
}

TEST(LaunchOptions, HostListStopsAtSixteen) {
  std::string text = "-host \"";
  for (int i = 1; i <= 20; ++i) text += "10.0.0." + std::to_string(i) + " ";
  text += "\"";
  std::unique_ptr<LaunchOptions> o(ParseCommandLine(text.c_str()));
  EXPECT_EQ(o->mode, kLaunchNetwork);
  ASSERT_EQ(o->addressCount, 16);
  EXPECT_EQ(o->addresses[15], Ip(10, 0, 0, 16));
}

TEST(LaunchOptions, ArgumentsGetTheirQuotesBack) {
  const char* argv[] = {"dunmarrow", "-name", "Ann Lee", "-host", "10.0.0.1 10.0.0.2"};
  std::string line = CommandLineFromArgs(5, argv);
  EXPECT_EQ(line, "-name \"Ann Lee\" -host \"10.0.0.1 10.0.0.2\"");
  std::unique_ptr<LaunchOptions> o(ParseCommandLine(line.c_str()));
  EXPECT_EQ(o->playerName, "Ann Lee");
  EXPECT_EQ(o->addressCount, 2);
  const char* join[] = {"dunmarrow", "-join", "1.2.3.4"};
  EXPECT_EQ(CommandLineFromArgs(3, join), "-join 1.2.3.4");
  EXPECT_EQ(CommandLineFromArgs(1, join), "");
}

TEST(LaunchOptions, MemoryMapOnlyAtTheStart) {
  EXPECT_TRUE(IsMemoryMapCommandLine("-memorymap"));
  EXPECT_TRUE(IsMemoryMapCommandLine("-MemoryMap extra"));
  EXPECT_FALSE(IsMemoryMapCommandLine("-edit -memorymap"));
  EXPECT_FALSE(IsMemoryMapCommandLine("-memory"));
  EXPECT_FALSE(IsMemoryMapCommandLine(nullptr));
}

}  // namespace
