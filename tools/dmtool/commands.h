// The command families of dmtool. Each takes the arguments after its own
// name and answers the process exit code: 0 on success, 1 after printing the
// error name of a failure, 2 for arguments it does not understand (the
// caller then prints the family's usage).
#pragma once

#include <string>
#include <vector>

using ToolArgs = std::vector<std::string>;

// pack create OUT.pak DIR | pack list PAK | pack extract PAK DIR
int RunPackCommand(const ToolArgs& args);
// lz compress --format lzss|lzis [--level N] [--block N] IN OUT | lz decompress IN OUT
int RunLzCommand(const ToolArgs& args);
int RunBfhpCommand(const ToolArgs& args);
// font build TTF PIXELSIZE OUT.apf | font render FONT TEXT OUT.bmp
int RunFontCommand(const ToolArgs& args);
// script run FILE.vs [ARG ...] | script disasm FILE.vs
int RunScriptCommand(const ToolArgs& args);
// image create KIND OUT.rle SOURCE.bmp [...] [--grid CxR] | image show IMAGE.rle OUT.bmp [--frame N] [--player P]
int RunImageCommand(const ToolArgs& args);
// image svg IN.svg OUT.bmp --size WxH --depth 24|16|8 (image_svg.cpp)
int RunImageSvgCommand(const ToolArgs& args);
// ui render FOLDER TEMPLATE [--size WxH] [--events FILE] --out FILE.bmp
int RunUiCommand(const ToolArgs& args);

// Prints an error name (and what it concerns, when given) to stderr; answers 1.
int ToolFail(const char* error, const std::string& what = std::string());
