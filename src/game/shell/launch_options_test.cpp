/*
 * Checks the way from main's arguments to the launch record: taking out "-bind", rebuilding the
 * command line, parsing it and wording the message for text that could not be read. Most cases sit
 * in tables, and the failing ones matter as much as the good ones, since the record keeps what was
 * filled before the parse stopped. Addresses are written with Ip, which packs them in the same
 * byte order as the record. Every parsed record is held by a unique_ptr because ParseCommandLine
 * hands ownership to its caller.
 */
#include "game/shell/launch_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The first number lands in the highest byte, so Ip(10, 0, 0, 7) is 0x0A000007. The parameters are
// unsigned, which keeps the shift by 24 well defined for numbers from 128 up.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

// The table writes the enumerators as plain numbers. For the mode, 0 is the editor, 1 the network
// and 2 the front end; for join, 0 is host, 1 is join and 2 is neither.
struct Case {
  const char* text;
  int32_t mode;
  const char* name;
  int32_t join;
  int32_t count;
  uint32_t first;
  uint32_t second;
  const char* unread;  // where the parse stopped; "" when every option was read
};

TEST(LaunchOptions, CommandLineTable) {
  const Case cases[] = {
      {nullptr, 2, "", 2, 0, 0, 0, ""},
      {"", 2, "", 2, 0, 0, 0, ""},
      {" \t\r\n", 2, "", 2, 0, 0, 0, ""},
      {"-edit", 0, "", 2, 0, 0, 0, ""},
      {"  -EDIT  -name \"Bob\"", 0, "", 2, 0, 0, 0, ""},  // nothing after -edit is read
      {"-editor", 2, "", 2, 0, 0, 0, "-editor"},
      {"-name \"Ann Lee\"", 2, "Ann Lee", 2, 0, 0, 0, ""},
      {"-name \"Ann\" -join 10.0.0.7", 1, "Ann", 1, 1, Ip(10, 0, 0, 7), 0, ""},
      {"-name \"Ann\" -join 10.0.0.256", 2, "Ann", 1, 0, 0, 0, "-join 10.0.0.256"},
      {"-join 192.168.1.20", 1, "", 1, 1, Ip(192, 168, 1, 20), 0, ""},
      {"-join 1.2.3", 2, "", 1, 0, 0, 0, "-join 1.2.3"},
      {"-join -1.2.3.4", 2, "", 1, 0, 0, 0, "-join -1.2.3.4"},
      {"-host \"10.0.0.1 10.0.0.2\"", 1, "", 0, 2, Ip(10, 0, 0, 1), Ip(10, 0, 0, 2), ""},
      {"-host \"\"", 1, "", 0, 0, 0, 0, ""},
      {"-host 10.0.0.1", 2, "", 0, 0, 0, 0, "-host 10.0.0.1"},         // no quotes
      {"-host \"10.0.0.1", 2, "", 0, 0, 0, 0, "-host \"10.0.0.1"},     // no closing quote
      {"-host \"10.0.0.1 300.1.1.1 10.0.0.3\"", 1, "", 0, 1, Ip(10, 0, 0, 1), 0,
       "-host \"10.0.0.1 300.1.1.1 10.0.0.3\""},
      {"-name Ann -join 1.2.3.4", 2, "", 2, 0, 0, 0, "-name Ann -join 1.2.3.4"},  // name without quotes
      {"-name \"Ann\"x -join 1.2.3.4", 2, "Ann", 2, 0, 0, 0, "-name \"Ann\"x -join 1.2.3.4"},
      {"-hostx \"1.2.3.4\"", 2, "", 2, 0, 0, 0, "-hostx \"1.2.3.4\""},
      {"-memorymap", 2, "", 2, 0, 0, 0, "-memorymap"},
      // The name and the network option in either order.
      {"-join 10.0.0.7 -name \"Ann\"", 1, "Ann", 1, 1, Ip(10, 0, 0, 7), 0, ""},
      {" -host \"10.0.0.1\"  -NAME \"Ann Lee\" ", 1, "Ann Lee", 0, 1, Ip(10, 0, 0, 1), 0, ""},
      // Each once, -host or -join; -edit only alone; nothing else.
      {"-name \"A\" -name \"B\"", 2, "A", 2, 0, 0, 0, "-name \"B\""},
      {"-join 1.2.3.4 -host \"1.2.3.5\"", 1, "", 1, 1, Ip(1, 2, 3, 4), 0, "-host \"1.2.3.5\""},
      {"-join 1.2.3.4 -join 1.2.3.5", 1, "", 1, 1, Ip(1, 2, 3, 4), 0, "-join 1.2.3.5"},
      {"-name \"Ann\" -edit", 2, "Ann", 2, 0, 0, 0, "-edit"},
      {"-join 1.2.3.4x", 1, "", 1, 1, Ip(1, 2, 3, 4), 0, "-join 1.2.3.4x"},
      {"-join 1.2.3.4 extra", 1, "", 1, 1, Ip(1, 2, 3, 4), 0, "extra"},
      {"-bind 1.2.3.4 -join 1.2.3.5", 2, "", 2, 0, 0, 0, "-bind 1.2.3.4 -join 1.2.3.5"},  // main takes -bind out
  };
  for (const Case& c : cases) {
    // The first row's text is null, so the trace gets a readable label in its place.
    SCOPED_TRACE(c.text ? c.text : "(null)");
    std::unique_ptr<LaunchOptions> o(ParseCommandLine(c.text));
    EXPECT_EQ(o->mode, c.mode);
    EXPECT_EQ(o->playerName, c.name);
    EXPECT_EQ(o->join, c.join);
    EXPECT_EQ(o->addressCount, c.count);
    EXPECT_EQ(o->addresses[0], c.first);
    // Slots that no address was read into stay zero from the record's initialisers, so rows with
    // fewer than two addresses expect 0 here.
    EXPECT_EQ(o->addresses[1], c.second);
    EXPECT_EQ(o->unread, c.unread);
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
  // This is what main receives after the shell has removed the quotes: the name and the host list
  // are single arguments with blanks inside.
  const char* argv[] = {"dunmarrow", "-name", "Ann Lee", "-host", "10.0.0.1 10.0.0.2"};
  std::string line = CommandLineFromArgs(5, argv);
  EXPECT_EQ(line, "-name \"Ann Lee\" -host \"10.0.0.1 10.0.0.2\"");
  // Parsing the rebuilt line shows that the quotes are where the parser needs them; without them
  // "-name" and "-host" would both be refused.
  std::unique_ptr<LaunchOptions> o(ParseCommandLine(line.c_str()));
  EXPECT_EQ(o->playerName, "Ann Lee");
  EXPECT_EQ(o->addressCount, 2);
  const char* join[] = {"dunmarrow", "-join", "1.2.3.4"};
  // The address after "-join" gets no quotes, since the parser expects a digit or sign there and
  // would refuse a quote.
  EXPECT_EQ(CommandLineFromArgs(3, join), "-join 1.2.3.4");
  EXPECT_EQ(CommandLineFromArgs(1, join), "");
}

// "-bind" comes out of main's arguments wherever it stands, so that the
// rest reads the same in every order.
TEST(LaunchOptions, BindIsTakenOutAnywhere) {
  struct Row {
    std::vector<const char*> args;  // after the program name
    uint32_t bind;
    const char* line;
    const char* error;
  } const rows[] = {
      {{"-bind", "127.0.61.1", "-join", "127.0.62.1"}, Ip(127, 0, 61, 1), "-join 127.0.62.1", ""},
      {{"-join", "127.0.62.1", "-bind", "127.0.61.1"}, Ip(127, 0, 61, 1), "-join 127.0.62.1", ""},
      {{"-name", "Ann Lee", "-BIND", "127.1.2.3", "-host", "127.1.2.3"}, Ip(127, 1, 2, 3),
       "-name \"Ann Lee\" -host \"127.1.2.3\"", ""},
      {{"-host", "-bind", "-bind", "10.0.0.1"}, Ip(10, 0, 0, 1), "-host \"-bind\"", ""},  // a value is no option
      {{"-name", "Ann"}, 0, "-name \"Ann\"", ""},
      {{}, 0, "", ""},
      {{"-join", "1.2.3.4", "-bind"}, 0, "", "-bind needs the address to bind after it (-bind a.b.c.d)"},
      {{"-bind", "localhost"}, 0, "", "-bind: not an IPv4 address: localhost"},
      {{"-bind", "1.2.3.4x"}, 0, "", "-bind: not an IPv4 address: 1.2.3.4x"},
      {{"-bind", "1.2.3.256"}, 0, "", "-bind: not an IPv4 address: 1.2.3.256"},
      {{"-bind", "1.2.3.4", "-bind", "1.2.3.5"}, 0, "",
       "-bind is given twice: each copy of the game binds one address"},
  };
  for (const Row& r : rows) {
    // The program name comes first, as in main, because the arguments are read from index 1 on.
    std::vector<const char*> argv = {"dunmarrow"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    SCOPED_TRACE(r.line);
    // Starting from 99 shows that *bind is really set to 0, both without "-bind" and after an
    // error.
    uint32_t bind = 99;
    std::string line = "unset";
    EXPECT_EQ(TakeBindOption(static_cast<int>(argv.size()), argv.data(), &bind, &line), r.error);
    EXPECT_EQ(bind, r.bind);
    if (!*r.error) {
      EXPECT_EQ(line, r.line);
    }
  }
  // Both orders of the command line start the same join.
  const char* first[] = {"dunmarrow", "-bind", "127.0.62.1", "-join", "127.0.61.1", "-name", "Bob"};
  const char* second[] = {"dunmarrow", "-name", "Bob", "-join", "127.0.61.1", "-bind", "127.0.62.1"};
  uint32_t b1 = 0, b2 = 0;
  std::string l1, l2;
  // The lines are parsed next, so a failure here ends the test instead of parsing empty texts.
  ASSERT_EQ(TakeBindOption(7, first, &b1, &l1), "");
  ASSERT_EQ(TakeBindOption(7, second, &b2, &l2), "");
  EXPECT_EQ(b1, b2);
  std::unique_ptr<LaunchOptions> o1(ParseCommandLine(l1.c_str())), o2(ParseCommandLine(l2.c_str()));
  for (const LaunchOptions* o : {o1.get(), o2.get()}) {
    EXPECT_EQ(o->mode, kLaunchNetwork);
    EXPECT_EQ(o->join, kLaunchJoin);
    EXPECT_EQ(o->addresses[0], Ip(127, 0, 61, 1));
    EXPECT_EQ(o->playerName, "Bob");
    EXPECT_EQ(o->unread, "");
  }
}

TEST(LaunchOptions, AnUnreadOptionIsNamedWithTheOptionsThatExist) {
  std::unique_ptr<LaunchOptions> fine(ParseCommandLine("-join 1.2.3.4 -name \"Ann\""));
  EXPECT_EQ(CommandLineProblem(*fine), "");
  // The misspelt option stops the parse after the name was read, so the message starts at "-jion"
  // and not at the beginning of the line.
  std::unique_ptr<LaunchOptions> bad(ParseCommandLine("-name \"Ann\" -jion 1.2.3.4"));
  EXPECT_EQ(CommandLineProblem(*bad),
            "cannot read the command line from \"-jion 1.2.3.4\" on: the options are -edit (alone), or "
            "-name \"player name\", -host \"a.b.c.d ...\" or -join a.b.c.d, and -bind a.b.c.d, in any order");
  // The text has 102 characters, over the limit of 60. The first 57 are kept, "-x" and 55 times
  // "y", and the dots follow.
  std::unique_ptr<LaunchOptions> longer(ParseCommandLine(("-x" + std::string(100, 'y')).c_str()));
  EXPECT_NE(CommandLineProblem(*longer).find("\"-x" + std::string(55, 'y') + "...\" on"), std::string::npos);
}

TEST(LaunchOptions, MemoryMapOnlyAtTheStart) {
  EXPECT_TRUE(IsMemoryMapCommandLine("-memorymap"));
  EXPECT_TRUE(IsMemoryMapCommandLine("-MemoryMap extra"));
  // The text must begin with the option; it is not searched for further along.
  EXPECT_FALSE(IsMemoryMapCommandLine("-edit -memorymap"));
  // A shortened form does not match, since all ten characters are compared.
  EXPECT_FALSE(IsMemoryMapCommandLine("-memory"));
  EXPECT_FALSE(IsMemoryMapCommandLine(nullptr));
}

}  // namespace
