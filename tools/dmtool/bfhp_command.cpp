// dmtool bfhp: builds a block file (".bfhp", 4096-byte blocks) holding a
// folder's tree, lists the tree of a block or pool file, and extracts it.
// The tree is reached through the engine's directory service (CHPFS), so what
// the tool writes is what the game mounts.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "storage/bfhp.h"
#include "storage/hpfs.h"
#include "tool_args.h"
#include "tool_file.h"

namespace fs = std::filesystem;

// bfhp create OUT.bfhp DIR | bfhp list FILE | bfhp extract FILE DIR
int RunBfhpCommand(const ToolArgs& args);

namespace {

const uint32_t kBlockSize = 4096;

// Copies the folder `dir` into the container folder `rel` ("" for the root),
// entries in name order so that equal folders give equal files.
const char* AddTree(CHPFS* service, const fs::path& dir, const std::string& rel,
                    std::string* failed) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  if (ec) {
    *failed = dir.string();
    return ERR_READFAIL;
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const fs::directory_entry& entry : entries) {
    std::string name = entry.path().filename().string();
    std::string path = rel.empty() ? name : rel + "/" + name;
    *failed = path;
    std::error_code kindEc;
    if (entry.is_directory(kindEc)) {
      if (const char* err = service->MakeDir(rel.c_str(), name.c_str())) return err;
      if (const char* err = AddTree(service, entry.path(), path, failed)) return err;
      continue;
    }
    if (!entry.is_regular_file(kindEc)) continue;
    std::string bytes;
    if (const char* err = ReadWholeFile(entry.path().string(), &bytes)) return err;
    const char* err = nullptr;
    std::unique_ptr<CFile> file(service->Open(path.c_str(), 0x0F, &err));
    if (!file) return err;
    if (!bytes.empty() && (err = file->Write(bytes.data(), uint32_t(bytes.size()), nullptr))) return err;
  }
  return nullptr;
}

int Create(const std::string& out, const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return ToolFail(ERR_PATHNOTFOUND, dir);
  const char* err = nullptr;
  CToolFile* file = CToolFile::Open(out, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE, &err);
  if (!file) return ToolFail(err, out);
  CBFHP* pool = new CBFHP;
  if ((err = pool->CreateFile(file, kBlockSize, kBfhpNoLimit))) {
    delete file;
    delete pool;
    return ToolFail(err, out);
  }
  CHPFS service(pool);
  if ((err = service.GetOpenError())) return ToolFail(err, out);
  std::string failed;
  if ((err = AddTree(&service, dir, "", &failed))) return ToolFail(err, failed);
  if ((err = pool->Flush())) return ToolFail(err, out);
  return 0;
}

// The directory service of a block or pool file, opened for reading only.
const char* OpenContainer(const std::string& path, std::unique_ptr<CFileService>* out) {
  const char* err = nullptr;
  CToolFile* file = CToolFile::Open(path, FILE_MODE_READ, &err);
  if (!file) return err;
  CFileService* service = nullptr;
  if ((err = HpfsServiceFromFile(file, &service))) return err;
  if (!service) return ERR_INVALIDFORMAT;
  out->reset(service);
  return nullptr;
}

// Calls visit(path, isFolder) for every entry below `rel`, depth first in
// stored order. Bounded, so that a damaged container cannot loop.
template <class Visit>
const char* EachEntry(CFileService* service, const std::string& rel, Visit& visit, int depth = 0) {
  if (depth > 64) return ERR_INVALIDFORMAT;
  FileFindData record;
  const char* err = service->FindFirst(&record, rel.c_str());
  for (; !err; err = service->FindNext(&record)) {
    std::string path = rel.empty() ? record.name : rel + "/" + record.name;
    bool folder = (record.attributes & FILE_ATTR_DIRECTORY) != 0;
    err = visit(path, folder);
    if (!err && folder) err = EachEntry(service, path, visit, depth + 1);
    if (err) break;
  }
  if (record.service) service->FindClose(&record);
  return err == ERR_NOMOREFILES ? nullptr : err;
}

int List(const std::string& path) {
  std::unique_ptr<CFileService> service;
  if (const char* err = OpenContainer(path, &service)) return ToolFail(err, path);
  auto print = [](const std::string& entry, bool folder) -> const char* {
    std::printf("%s%s\n", entry.c_str(), folder ? "/" : "");
    return nullptr;
  };
  if (const char* err = EachEntry(service.get(), "", print)) return ToolFail(err, path);
  return 0;
}

// A stored name becomes a path below the target folder only when it cannot
// leave it.
bool SafeName(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string element = path.substr(start, end - start);
    if (element.empty() || element == "." || element == ".." ||
        element.find_first_of("\\:") != std::string::npos)
      return false;
    start = end + 1;
  }
  return true;
}

int Extract(const std::string& path, const std::string& dir) {
  std::unique_ptr<CFileService> service;
  if (const char* err = OpenContainer(path, &service)) return ToolFail(err, path);
  std::string failed;
  // Every name is checked before the first file is written.
  auto check = [&](const std::string& entry, bool) -> const char* {
    failed = entry;
    return SafeName(entry) ? nullptr : ERR_ACCESSDENIED;
  };
  if (const char* err = EachEntry(service.get(), "", check)) return ToolFail(err, failed);
  auto extract = [&](const std::string& entry, bool folder) -> const char* {
    failed = entry;
    fs::path target = fs::path(dir) / entry;
    std::error_code ec;
    fs::create_directories(folder ? target : target.parent_path(), ec);
    if (ec) return ERR_PATHNOTFOUND;
    if (folder) return nullptr;
    const char* err = nullptr;
    std::unique_ptr<CFile> file(service->Open(entry.c_str(), FILE_MODE_READ | FILE_MODE_SHARE_READ, &err));
    if (!file) return err;
    std::string bytes(file->GetSize(), '\0');
    if (!bytes.empty() && (err = file->Read(bytes.data(), uint32_t(bytes.size()), nullptr))) return err;
    return WriteWholeFile(target.string(), bytes.data(), bytes.size());
  };
  if (const char* err = EachEntry(service.get(), "", extract)) return ToolFail(err, failed);
  return 0;
}

}  // namespace

int RunBfhpCommand(const ToolArgs& args) {
  ToolArgs w;
  if (args[0] == "create") {
    if (int status = ParseToolWords(args, 1, 2, 2, "OUT.bfhp DIR", &w)) return status;
    return Create(w[0], w[1]);
  }
  if (args[0] == "list") {
    if (int status = ParseToolWords(args, 1, 1, 1, "FILE", &w)) return status;
    return List(w[0]);
  }
  if (int status = ParseToolWords(args, 1, 2, 2, "FILE DIR", &w)) return status;
  return Extract(w[0], w[1]);
}
