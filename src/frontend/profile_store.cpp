/*
 * Stores profiles as sub-folders and keeps a caller's ProfileList in step with them. Functions
 * that can fail return null on success and an error text otherwise. At start-up LoadProfiles tries
 * the recorded default, then the first readable folder, then creates a profile. CreateProfile
 * knows just the folders of the list it is given, so that list should first be filled by
 * EnumerateProfiles, as LoadProfileByName does.
 */
#include "frontend/profile_store.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/object.h"
#include "game/shell/app_main.h"
#include "game/shell/config_ini.h"

const char kProfilesFolder[] = "profiles";
const char kProfilesIniPath[] = "profiles/profiles.ini";

namespace {

// Gives the last part of a path, "Bob" for "profiles/Bob"; a text without a slash comes back
// unchanged.
std::string FolderPart(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// The entries of a folder sorted by name (the listing order of the file
// services differs between machines), with their attributes.
std::vector<std::pair<std::string, uint32_t>> ListFolder(const std::string& path) {
  // The listing is collected and closed before it is returned, so DeleteFolderTree can delete the
  // entries with no search open on the folder.
  std::vector<std::pair<std::string, uint32_t>> entries;
  FileFindData record;
  if (!FileFindFirst(&record, path.c_str())) {
    do {
      if (record.name) entries.emplace_back(record.name, record.attributes);
    } while (!FileFindNext(&record));
  }
  // An empty folder's listing is open all the same.
  FileFindClose(&record);
  // Pairs compare by name first, byte by byte, so capitals come before small letters.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

std::string DefaultPlayerName() {
  std::string name = g_config.defaultPlayerName.empty() ? std::string("noname") : g_config.defaultPlayerName;
  FixDefaultPlayerName(&name);
  return name;
}

// *out is replaced just on full success; after an error the caller's profile is untouched, and
// LoadProfiles goes on to its next choice.
const char* LoadDefaultProfile(std::unique_ptr<CZNPlayerProfile>* out) {
  CHashIni ini(10, 10, nullptr, false);
  if (const char* err = ini.Load(kProfilesIniPath)) return err;
  const char* folder = ini.GetString("", "default");
  if (!folder) return ERR_UNKNOWN;
  auto profile = std::make_unique<CZNPlayerProfile>();
  if (const char* err = profile->ReadIni(folder)) return err;
  *out = std::move(profile);
  return nullptr;
}

// Records the folder, not the player name, so renaming a profile does not break the default.
const char* SaveDefaultProfileName(const CZNPlayerProfile* profile) {
  if (!profile) return ERR_UNKNOWN;
  CHashIni ini(10, 10, nullptr, false);
  ini.Load(kProfilesIniPath);  // a missing file counts as empty
  if (const char* err = ini.SetString("", "default", profile->folder.c_str())) return err;
  return ini.Save(kProfilesIniPath);
}

// Appends without clearing the list. A folder that does not read is skipped and remembered in the
// result, while the others are still added.
const char* EnumerateProfiles(ProfileList* list) {
  const char* result = nullptr;
  for (const auto& [name, attributes] : ListFolder(kProfilesFolder)) {
    if (!(attributes & FILE_ATTR_DIRECTORY) || name == "." || name == "..") continue;
    auto profile = std::make_unique<CZNPlayerProfile>();
    if (profile->ReadIni((std::string(kProfilesFolder) + "/" + name).c_str())) {
      result = ERR_UNKNOWN;
      continue;
    }
    list->push_back(std::move(profile));
  }
  return result;
}

const char* LoadProfiles(std::unique_ptr<CZNPlayerProfile>* out, const std::string& defaultName) {
  if (!LoadDefaultProfile(out)) return nullptr;
  FileMakeDir("", kProfilesFolder);
  ProfileList list;
  // The result is ignored on purpose of the fallback: one unreadable folder must not keep the
  // other profiles from being used.
  EnumerateProfiles(&list);
  if (!list.empty()) {
    *out = DetachProfileAt(&list, 0);
    return nullptr;
  }
  // The list is empty at this point, so the new profile lands at position 0.
  if (const char* err = CreateProfile(&list, defaultName)) return err;
  *out = DetachProfileAt(&list, 0);
  return *out ? nullptr : ERR_UNKNOWN;
}

const char* LoadProfileByName(std::unique_ptr<CZNPlayerProfile>* out, const std::string& name) {
  FileMakeDir("", kProfilesFolder);
  ProfileList list;
  EnumerateProfiles(&list);
  if (FindProfileIndex(list, name) < 0) {
    if (const char* err = CreateProfile(&list, name)) return err;
  }
  // Searched again because CreateProfile reads the profile back from disk; if the name did not
  // survive that, the search fails and an error is returned.
  const int32_t at = FindProfileIndex(list, name);
  if (at < 0) return ERR_UNKNOWN;
  *out = DetachProfileAt(&list, at);
  return nullptr;
}

// The profile joins the list last, so a failure to make the folder or write the file leaves the
// list as it was. Two profiles may share a name, since just the folder names are kept apart.
const char* CreateProfile(ProfileList* list, const std::string& name) {
  std::vector<std::string> inUse;
  for (const auto& p : *list) inUse.push_back(FolderPart(p->folder));
  const std::string folderName = MakeProfileFolderName(name, inUse);
  const char* err = FileMakeDir(kProfilesFolder, folderName.c_str());
  // A folder that already exists is accepted and written into; other errors stop here.
  if (err && std::strcmp(err, ERR_ALREADYEXISTS) != 0) return err;
  auto profile = std::make_unique<CZNPlayerProfile>();
  profile->name = name;
  const std::string folder = std::string(kProfilesFolder) + "/" + folderName;
  if (const char* werr = profile->WriteIni(folder.c_str())) return werr;
  profile->ReadIni(folder.c_str());
  list->push_back(std::move(profile));
  return nullptr;
}

const char* RenameProfile(ProfileList* list, int32_t position, const std::string& name) {
  CZNPlayerProfile* profile = GetProfileAt(list, position);
  if (!profile) return ERR_UNKNOWN;
  profile->name = name;
  // A null folder writes to the profile's own folder, which keeps its old name.
  profile->WriteIni(nullptr);
  return nullptr;
}

const char* DeleteProfile(ProfileList* list, int32_t position) {
  CZNPlayerProfile* profile = GetProfileAt(list, position);
  if (!profile) return ERR_UNKNOWN;
  // This must come before the erase, which destroys the profile that holds the folder text. The
  // entry leaves the list even when some files could not be deleted; the result then tells of it.
  const char* result = DeleteFolderTree(kProfilesFolder, FolderPart(profile->folder));
  list->erase(list->begin() + position);
  return result;
}

// The shared range check for renaming, deleting and detaching. The list keeps ownership of the
// returned profile.
CZNPlayerProfile* GetProfileAt(ProfileList* list, int32_t position) {
  if (!list || position < 0 || size_t(position) >= list->size()) return nullptr;
  return (*list)[size_t(position)].get();
}

// Passes ownership to the caller and closes the gap, so later positions move down by one. A bad
// position gives null and leaves the list alone.
std::unique_ptr<CZNPlayerProfile> DetachProfileAt(ProfileList* list, int32_t position) {
  if (!GetProfileAt(list, position)) return nullptr;
  std::unique_ptr<CZNPlayerProfile> profile = std::move((*list)[size_t(position)]);
  list->erase(list->begin() + position);
  return profile;
}

// Compares the exact name, case included, and returns the first match or -1.
int32_t FindProfileIndex(const ProfileList& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->name == name) return int32_t(i);
  }
  return -1;
}

// Returns a plain name cut to 32 bytes if it is free. Otherwise it extends a prefix by letters,
// picking at each position the letter least used by the names in use: "Bob" with Bob, BobA and
// BobAA in use finds A twice and B unused, which gives "BobB".
std::string MakeProfileFolderName(const std::string& name, const std::vector<std::string>& inUse) {
  // An empty name would name the profiles folder itself: it takes the
  // letters path like any other name that cannot be a folder name.
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(uint8_t(c)) || c == ' ';
  });
  std::string candidate;
  std::vector<std::string> working;
  if (plain) {
    candidate = name.substr(0, 32);
    if (std::find(inUse.begin(), inUse.end(), candidate) == inUse.end()) return candidate;
    // Cutting to 16 leaves room for up to 16 letters within the limit of 32.
    candidate = candidate.substr(0, 16);
    for (const std::string& n : inUse) {
      if (n.size() < candidate.size()) continue;
      bool same = true;
      for (size_t i = 0; i < candidate.size() && same; ++i) {
        same = std::toupper(uint8_t(n[i])) == std::toupper(uint8_t(candidate[i]));
      }
      if (same) working.push_back(n);
    }
  } else {
    candidate = "A";
    // All names compete here, whatever their first letter, so with just "Bob" in use the result is
    // "AA"; a bare "A" comes back when nothing is in use.
    working = inUse;
  }
  size_t position = candidate.size();
  while (position < 32 && !working.empty()) {
    uint32_t counts[26] = {};
    for (const std::string& n : working) {
      if (n.size() <= position) continue;
      const int c = std::toupper(uint8_t(n[position]));
      if (c >= 'A' && c <= 'Z') ++counts[c - 'A'];
    }
    int best = 0;
    for (int l = 1; l < 26; ++l) {
      // The strict comparison lets the earlier letter win a tie.
      if (counts[l] < counts[best]) best = l;
    }
    const char letter = char('A' + best);
    candidate += letter;
    // Zero means that no remaining name has this letter here, so the candidate is free. If BobA to
    // BobZ are all taken once, A wins, BobA alone remains, and the next round ends with "BobAA".
    if (counts[best] == 0) break;
    std::vector<std::string> next;
    for (const std::string& n : working) {
      if (n.size() > position && std::toupper(uint8_t(n[position])) == letter) next.push_back(n);
    }
    working.swap(next);
    ++position;
  }
  return candidate;
}

const char* DeleteFolderTree(const std::string& parent, const std::string& name) {
  const std::string path = parent + "/" + name;
  const char* result = nullptr;
  for (const auto& [entry, attributes] : ListFolder(path)) {
    // Following these two entries would lead back into this folder or up into its parent.
    if (entry == "." || entry == "..") continue;
    if (attributes & FILE_ATTR_DIRECTORY) {
      if (DeleteFolderTree(path, entry)) result = ERR_UNKNOWN;
    } else if (FileDelete((path + "/" + entry).c_str())) {
      result = ERR_UNKNOWN;
    }
  }
  // The folder goes last, after its contents; a failed entry does not stop the others from being
  // deleted.
  FileRemoveDir(parent.c_str(), name.c_str());
  return result;
}
