// dmtool lz: writes and reads the engine's compressed files ("LZSS" and
// "LZIS") through the compressed-file classes themselves.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "commands.h"
#include "storage/lzis_file.h"
#include "storage/lzss_file.h"
#include "foundation/mem_str.h"
#include "tool_file.h"

namespace {

struct CompressOptions {
  bool lzis = true;
  int64_t level = -1;  // LZIS: 1 to 3; LZSS: 1 to 3 (window 1, 2, 4 KB) or a parameter byte
  int64_t blockSize = kLzisSaveBlockSize;
  std::string in, out;
};

bool ParseNumber(const std::string& text, int64_t* value) {
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 0);
  return !text.empty() && *end == 0;
}

// Null, or why the arguments are wrong.
std::string ParseCompress(const ToolArgs& args, CompressOptions* o) {
  std::vector<std::string> files;
  bool format = false;
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if ((a == "--format" || a == "--level" || a == "--block") && !hasValue) {
      return a + " needs a value";
    } else if (a == "--format") {
      const std::string& v = args[++i];
      if (v != "lzss" && v != "lzis") return "unknown format '" + v + "' (lzss or lzis)";
      o->lzis = v == "lzis";
      format = true;
    } else if (a == "--level") {
      if (!ParseNumber(args[++i], &o->level)) return "--level '" + args[i] + "' is no number";
    } else if (a == "--block") {
      if (!ParseNumber(args[++i], &o->blockSize)) return "--block '" + args[i] + "' is no number";
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option '" + a + "'";
    } else {
      files.push_back(a);
    }
  }
  if (!format) return "--format lzss|lzis is missing";
  if (files.size() != 2) return "expects IN OUT after the options";
  o->in = files[0];
  o->out = files[1];
  return std::string();
}

// The codec parameter byte for the options, or -1.
int Parameter(const CompressOptions& o) {
  if (o.lzis) return o.level < 0 ? kLzisSaveLevel : o.level >= 1 && o.level <= 3 ? int(o.level) : -1;
  if (o.level < 0) return kLzssDefaultParam;
  if (o.level >= 1 && o.level <= 3) return 0xA4 + 0x10 * int(o.level - 1);
  return o.level <= 0xFF && LzssValidParam(uint8_t(o.level)) ? int(o.level) : -1;
}

int Compress(const ToolArgs& args) {
  CompressOptions o;
  const std::string wrong = ParseCompress(args, &o);
  if (!wrong.empty()) return ToolUsageError(wrong);
  int param = Parameter(o);
  if (param < 0) return ToolFail(o.lzis ? ERR_BADPARAMS : ERR_NOSUCHBITLENGTHS, "--level");
  if (o.blockSize < 1 || o.blockSize > int64_t{kCompressedMaxBlockSize}) {
    return ToolFail(ERR_BADPARAMS, "--block");
  }
  std::string bytes;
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
  if ((err = file->Flush())) return ToolFail(err, o.out);
  return 0;
}

int Decompress(const ToolArgs& args) {
  if (args.size() != 3) return ToolUsageError("expects IN OUT");
  const std::string &in = args[1], &out = args[2];
  const char* err = nullptr;
  CToolFile* stored = CToolFile::Open(in, FILE_MODE_READ, &err);
  if (!stored) return ToolFail(err, in);
  char magic[4] = {};
  if ((err = stored->ReadAt(magic, 0, 4, nullptr))) {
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
  if (!bytes.empty() && (err = file->Read(bytes.data(), uint32_t(bytes.size()), nullptr))) {
    return ToolFail(err, in);
  }
  if ((err = WriteWholeFile(out, bytes.data(), bytes.size()))) return ToolFail(err, out);
  return 0;
}

}  // namespace

int RunLzCommand(const ToolArgs& args) {
  return args[0] == "compress" ? Compress(args) : Decompress(args);
}
