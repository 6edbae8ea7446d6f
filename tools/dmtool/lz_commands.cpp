// dmtool lz: writes and reads the engine's compressed files ("LZSS" and
// "LZIS") through the compressed-file classes themselves.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "commands.h"
#include "storage/lzis_file.h"
#include "storage/lzss_file.h"
#include "foundation/mem_str.h"
#include "tool_args.h"
#include "tool_file.h"

namespace {

// Packs a file into an LZSS or LZIS container and unpacks either kind again, holding the whole
// plain content in memory on the way. Compress turns its words into CompressOptions, maps the
// level to a codec parameter and writes through the matching compressed-file class. Decompress
// needs no format option, since the four magic bytes at the start of the input choose the class.
// Both report through the tool's status numbers, so a non-zero value is handed straight back to
// the caller.
struct CompressOptions {
  bool lzis = true;
  int64_t level = -1;  // LZIS: 1 to 3; LZSS: 1 to 3 (window 1, 2, 4 KB) or a parameter byte
  int64_t blockSize = kLzisSaveBlockSize;
  std::string in, out;
};

// 0 or the usage status, after the wrong argument was named.
int ParseCompress(const ToolArgs& args, CompressOptions* o) {
  // Needed because `lzis` already has a default: without this flag a missing --format could not be
  // told from a chosen one.
  bool format = false;
  const std::vector<ToolOption> options = {
      {"--format", "lzss|lzis",
       [&](const ToolArgs& v) -> std::string {
         if (v[0] != "lzss" && v[0] != "lzis") return "unknown format '" + v[0] + "' (lzss or lzis)";
         o->lzis = v[0] == "lzis";
         format = true;
         return "";
       }},
      ToolIntegerOption("--level", "N", 0, 0xFF, "not a level (1 to 3, or a codec parameter byte)", &o->level),
      ToolIntegerOption("--block", "N", 1, int64_t{kCompressedMaxBlockSize},
                        "not a block size (1 to " + std::to_string(kCompressedMaxBlockSize) + ")", &o->blockSize),
  };
  ToolArgs files;
  // Parsing starts at 1, as args[0] is the command word. The level is only checked against 0 to
  // 255 here, because --level may come before --format; Parameter applies the limits of the
  // format.
  if (int status = ParseToolArgs(args, 1, options, &files)) return status;
  if (!format) return ToolUsageError("--format lzss|lzis is missing");
  if (int status = CheckPositional(files, 2, 2, "IN OUT after the options")) return status;
  o->in = files[0];
  o->out = files[1];
  return 0;
}

// The codec parameter byte for the options, or -1.
int Parameter(const CompressOptions& o) {
  // A negative level means the option was not given, as the parser accepts none below 0.
  if (o.lzis) return o.level < 0 ? kLzisSaveLevel : o.level >= 1 && o.level <= 3 ? int(o.level) : -1;
  if (o.level < 0) return kLzssDefaultParam;
  // Levels 1, 2 and 3 become 0xA4, 0xB4 and 0xC4. Other numbers are taken as the parameter byte
  // itself.
  if (o.level >= 1 && o.level <= 3) return 0xA4 + 0x10 * int(o.level - 1);
  return o.level <= 0xFF && LzssValidParam(uint8_t(o.level)) ? int(o.level) : -1;
}

int Compress(const ToolArgs& args) {
  CompressOptions o;
  if (int status = ParseCompress(args, &o)) return status;
  int param = Parameter(o);
  // Checked before any file is touched, so a bad level leaves OUT as it was.
  if (param < 0) return ToolFail(o.lzis ? ERR_BADPARAMS : ERR_NOSUCHBITLENGTHS, "--level");
  std::string bytes;
  // IN is read before OUT is opened, so an unreadable IN creates no output file.
  if (const char* err = ReadWholeFile(o.in, &bytes)) return ToolFail(err, o.in);
  const char* err = nullptr;
  CToolFile* stored = CToolFile::Open(o.out, FILE_MODE_WRITE | FILE_MODE_CREATE, &err);
  if (!stored) return ToolFail(err, o.out);
  std::unique_ptr<CCompressedFile> file;
  if (o.lzis) {
    file.reset(new CLzisFile(stored, uint32_t(o.blockSize), uint8_t(param), true));
  } else {
    file.reset(new CLzssFile(stored, uint32_t(o.blockSize), uint8_t(param), true));
  }
  if (!file->IsOpen()) return ToolFail(file->GetOpenError(), o.out);
  if ((err = file->Write(bytes.data(), uint32_t(bytes.size()), nullptr))) return ToolFail(err, o.out);
  // Flushed by hand so that a late write error still reaches the exit status; a destructor could
  // not return it.
  if ((err = file->Flush())) return ToolFail(err, o.out);
  return 0;
}

int Decompress(const ToolArgs& args) {
  ToolArgs files;
  if (int status = ParseToolWords(args, 1, 2, 2, "IN OUT", &files)) return status;
  const std::string &in = files[0], &out = files[1];
  const char* err = nullptr;
  CToolFile* stored = CToolFile::Open(in, FILE_MODE_READ, &err);
  if (!stored) return ToolFail(err, in);
  char magic[4] = {};
  if ((err = stored->ReadAt(magic, 0, 4, nullptr))) {
    // No compressed-file object has taken the handle yet, so it is deleted here.
    delete stored;
    return ToolFail(ERR_INVALIDFORMAT, in);
  }
  std::unique_ptr<CCompressedFile> file;
  if (MemCompare(magic, "LZSS", 4) == 0) {
    file.reset(new CLzssFile(stored, true));
  } else if (MemCompare(magic, "LZIS", 4) == 0) {
    file.reset(new CLzisFile(stored, true));
  } else {
    delete stored;
    return ToolFail(ERR_INVALIDFORMAT, in);
  }
  if (!file->IsOpen()) return ToolFail(file->GetOpenError(), in);
  std::string bytes(file->GetSize(), '\0');
  // An empty content skips the read and still writes an empty OUT.
  if (!bytes.empty() && (err = file->Read(bytes.data(), uint32_t(bytes.size()), nullptr))) {
    return ToolFail(err, in);
  }
  if ((err = WriteWholeFile(out, bytes.data(), bytes.size()))) return ToolFail(err, out);
  return 0;
}

}  // namespace

int RunLzCommand(const ToolArgs& args) {
  // RunFamily lets only the command words of the "lz" row through, so whatever is not compress is
  // decompress. A third command in that row needs its own branch here.
  return args[0] == "compress" ? Compress(args) : Decompress(args);
}
