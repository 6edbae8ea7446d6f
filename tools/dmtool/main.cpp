// dmtool: the project's data tool. It builds and inspects the engine's file
// formats with the engine's own classes, so what it writes is what the game
// reads. Usage: dmtool FAMILY COMMAND ARGS... (run without arguments for the
// list).
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct Family {
  const char* name;
  int (*run)(const ToolArgs& args);
  const char* usage;
};

const Family kFamilies[] = {
    {"pack", RunPackCommand,
     "  dmtool pack create OUT.pak DIR\n"
     "  dmtool pack list PAK\n"
     "  dmtool pack extract PAK DIR\n"},
    {"lz", RunLzCommand,
     "  dmtool lz compress --format lzss|lzis [--level N] [--block N] IN OUT\n"
     "  dmtool lz decompress IN OUT\n"},
    {"bfhp", RunBfhpCommand,
     "  dmtool bfhp create OUT.bfhp DIR\n"
     "  dmtool bfhp list FILE\n"
     "  dmtool bfhp extract FILE DIR\n"},
    {"font", RunFontCommand,
     "  dmtool font build TTF PIXELSIZE OUT.apf\n"
     "  dmtool font render FONT TEXT OUT.bmp\n"},
    {"script", RunScriptCommand,
     "  dmtool script run FILE.vs [ARG ...]\n"
     "  dmtool script disasm FILE.vs\n"},
    {"image", RunImageCommand,
     "  dmtool image create KIND OUT.rle SOURCE.bmp [SOURCE.bmp ...] [--grid COLUMNSxROWS]\n"
     "  dmtool image show IMAGE.rle OUT.bmp [--frame N] [--player P]\n"
     "  dmtool image svg IN.svg OUT.bmp --size WxH --depth 24|16|8\n"},
    {"ui", RunUiCommand,
     "  dmtool ui render FOLDER TEMPLATE [--size WxH] [--events FILE] --out FILE.bmp\n"},
};

int Usage() {
  std::fputs("usage:\n", stderr);
  for (const Family& f : kFamilies) std::fputs(f.usage, stderr);
  return 2;
}

}  // namespace

int ToolFail(const char* error, const std::string& what) {
  if (what.empty()) {
    std::fprintf(stderr, "%s\n", error);
  } else {
    std::fprintf(stderr, "%s: %s\n", error, what.c_str());
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  for (const Family& f : kFamilies) {
    if (std::strcmp(argv[1], f.name) == 0) {
      int status = f.run(ToolArgs(argv + 2, argv + argc));
      if (status == 2) std::fprintf(stderr, "usage:\n%s", f.usage);
      return status;
    }
  }
  return Usage();
}
