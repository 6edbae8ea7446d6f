#include "os/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "os/time.h"
#include "testsupport/temp_dir.h"

namespace {

// A stand-in opener on PATH writes its argument count and arguments; the
// link reaches it as one argument, its shell characters untouched.
TEST(OsOpenLink, TheLinkIsTheOpenersOneArgument) {
  TempDir dir;
  const std::string out = dir.Path() + "/args.txt";
  {
    std::ofstream script(dir.Path() + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out << ".tmp'\nmv '" << out << ".tmp' '" << out
           << "'\n";
  }
  chmod((dir.Path() + "/xdg-open").c_str(), 0755);
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  setenv("PATH", (dir.Path() + ":/usr/bin:/bin").c_str(), 1);
  const char* link = "http://host/a b;touch x'$(id)`";
  EXPECT_TRUE(os::OpenLink(link));
  std::string text;
  for (int i = 0; i < 500 && text.empty(); ++i) {
    os::SleepMs(10);
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  EXPECT_EQ(text, std::string("1\n") + link + "\n");
  EXPECT_FALSE(os::OpenLink(""));
  EXPECT_FALSE(os::OpenLink(nullptr));
  setenv("PATH", dir.Path().c_str(), 1);
  std::remove((dir.Path() + "/xdg-open").c_str());
  EXPECT_FALSE(os::OpenLink("http://host"));  // no opener to start
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
