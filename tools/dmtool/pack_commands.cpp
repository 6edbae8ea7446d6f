// dmtool pack: builds a pack from a folder, lists and extracts one.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "foundation/mem_str.h"
#include "storage/pack_fs.h"
#include "storage/pack_writer.h"
#include "tool_args.h"
#include "tool_file.h"

namespace fs = std::filesystem;

namespace {

// Every file below `dir`, stored under its relative path.
int Create(const std::string& out, const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return ToolFail(ERR_PATHNOTFOUND, dir);
  CPackWriter writer;
  // The error_code forms report through `ec` instead of throwing. A failed step ends the loop, and
  // the test after it turns that into a read error, so a partly walked folder never becomes a
  // pack.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    // A separate error code keeps a failed type query from ending the walk; that entry is just
    // skipped. Folders are skipped too, so an empty one leaves no trace in the pack.
    if (!it->is_regular_file(fileEc)) continue;
    // With `dir` "data", the file data/ui/a.txt is stored as "ui/a.txt"; generic_string gives
    // forward slashes on every platform.
    std::string rel = it->path().lexically_relative(dir).generic_string();
    std::string bytes;
    if (const char* err = ReadWholeFile(it->path().string(), &bytes)) return ToolFail(err, rel);
    if (const char* err = writer.Add(rel.c_str(), bytes.data(), uint32_t(bytes.size()))) {
      return ToolFail(err, rel);
    }
  }
  if (ec) return ToolFail(ERR_READFAIL, dir);
  const char* err = nullptr;
  // The output is opened only after all the input has been read, so a failure up to here leaves an
  // existing pack as it was.
  std::unique_ptr<CToolFile> file(CToolFile::Open(out, FILE_MODE_WRITE | FILE_MODE_CREATE, &err));
  if (!file) return ToolFail(err, out);
  if ((err = writer.Write(file.get()))) return ToolFail(err, out);
  return 0;
}

// Returns null on success, otherwise the error of whichever step failed. The opened file is handed
// on to the pack and not deleted here.
const char* OpenPack(const std::string& path, CPackFS* pack) {
  const char* err = nullptr;
  CToolFile* file = CToolFile::Open(path, FILE_MODE_READ, &err);
  return file ? pack->OpenFile(file) : err;
}

// Calls `visit` with every stored name in stored order; stops at its first error.
template <class Visit>
const char* EachName(CPackFS& pack, Visit visit) {
  // Each step overwrites this buffer, so a visitor that keeps a name has to copy it, as Extract
  // does with `failed`.
  char name[kPackMaxName + 1];
  uint32_t position = 0;
  bool more = pack.GetDirectory()->FindFirstWithPrefix("", name, &position);
  for (; more; more = pack.GetDirectory()->NextAt(&position, name)) {
    if (const char* err = visit(name)) return err;
  }
  return nullptr;
}

int List(const std::string& path) {
  CPackFS pack;
  if (const char* err = OpenPack(path, &pack)) return ToolFail(err, path);
  // The visitor never returns an error, so the result of EachName needs no check.
  EachName(pack, [](const char* name) -> const char* {
    std::printf("%s\n", name);
    return nullptr;
  });
  return 0;
}

// The relative output path of a stored name; "ACCESSDENIED" for a name that
// would leave the folder (an empty, "." or ".." element, a drive letter).
const char* OutputPath(const char* name, std::string* rel) {
  rel->clear();
  std::string element;
  for (const char* p = name;; p++) {
    // The terminator is handled like a separator, so the last element passes the same checks:
    // "ui/a.txt" builds "ui", then "ui/a.txt". A leading, doubled or trailing separator gives an
    // empty element and is refused. After an error `rel` may hold the elements accepted so far.
    if (*p == kPackSeparator || *p == '/' || *p == 0) {
      if (element.empty() || element == "." || element == ".." ||
          element.find(':') != std::string::npos) {
        return ERR_ACCESSDENIED;
      }
      *rel += (rel->empty() ? "" : "/") + element;
      element.clear();
      if (*p == 0) return nullptr;
    } else {
      element += *p;
    }
  }
}

const char* ExtractOne(CPackFS& pack, const char* name, const std::string& dir) {
  uint32_t length = StrLength(name);
  if (name[length - 1] == kPackSeparator) return nullptr;  // a folder entry
  std::string rel;
  if (const char* err = OutputPath(name, &rel)) return err;
  const char* err = nullptr;
  std::unique_ptr<CFile> entry(pack.Open(name, FILE_MODE_READ, &err));
  if (!entry) return err;
  std::string bytes(entry->GetSize(), '\0');
  // An empty entry skips the read but is still written below, as an empty file.
  if (!bytes.empty() && (err = entry->Read(bytes.data(), uint32_t(bytes.size()), nullptr))) return err;
  fs::path target = fs::path(dir) / rel;
  std::error_code ec;
  // Folders that already exist are no error here.
  fs::create_directories(target.parent_path(), ec);
  if (ec) return ERR_PATHNOTFOUND;
  return WriteWholeFile(target.string(), bytes.data(), bytes.size());
}

int Extract(const std::string& path, const std::string& dir) {
  CPackFS pack;
  if (const char* err = OpenPack(path, &pack)) return ToolFail(err, path);
  std::string failed;
  // Every name is checked before the first file is written, so that a
  // refused name leaves nothing half extracted.
  const char* err = EachName(pack, [&](const char* name) {
    std::string rel;
    // Folder entries end in a separator, which OutputPath would refuse as an empty last element.
    // They pass here because ExtractOne skips them as well.
    const char* e = name[StrLength(name) - 1] == kPackSeparator ? nullptr : OutputPath(name, &rel);
    if (e) failed = name;
    return e;
  });
  if (err) return ToolFail(err, failed);
  // This pass stops at the first failure, such as a failed write; files written before it stay in
  // place.
  err = EachName(pack, [&](const char* name) {
    const char* e = ExtractOne(pack, name, dir);
    if (e) failed = name;
    return e;
  });
  return err ? ToolFail(err, failed) : 0;
}

}  // namespace

int RunPackCommand(const ToolArgs& args) {
  ToolArgs w;
  if (args[0] == "create") {
    if (int status = ParseToolWords(args, 1, 2, 2, "OUT.pak DIR", &w)) return status;
    return Create(w[0], w[1]);
  }
  if (args[0] == "list") {
    if (int status = ParseToolWords(args, 1, 1, 1, "PAK", &w)) return status;
    return List(w[0]);
  }
  // Any word other than create or list ends up here as an extraction.
  if (int status = ParseToolWords(args, 1, 2, 2, "PAK DIR", &w)) return status;
  return Extract(w[0], w[1]);
}
