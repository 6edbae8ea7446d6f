// The profile store: every profile lives in a sub-folder of "profiles" of
// the game folder, and "profiles/profiles.ini" (key "default" of the section
// with the empty name) names the default profile's folder. Finds the
// profiles at start-up, chooses the current one, creates profiles with
// unique folder names, renames and deletes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/profile.h"

extern const char kProfilesFolder[];     // "profiles"
extern const char kProfilesIniPath[];    // "profiles/profiles.ini"

// An ordered list that owns its profiles; positions count from 0.
typedef std::vector<std::unique_ptr<CZNPlayerProfile>> ProfileList;

// The default player name: "noname" unless Config.ini [system]
// DefaultPlayerName sets another; "noname" and "Noname" are translated.
std::string DefaultPlayerName();

const char* LoadDefaultProfile(std::unique_ptr<CZNPlayerProfile>* out);
const char* SaveDefaultProfileName(const CZNPlayerProfile* profile);
const char* LoadProfiles(std::unique_ptr<CZNPlayerProfile>* out, const std::string& defaultName);
const char* LoadProfileByName(std::unique_ptr<CZNPlayerProfile>* out, const std::string& name);
// Appends every readable profile; "Unknown error" when a folder failed.
const char* EnumerateProfiles(ProfileList* list);
const char* CreateProfile(ProfileList* list, const std::string& name);
const char* RenameProfile(ProfileList* list, int32_t position, const std::string& name);
const char* DeleteProfile(ProfileList* list, int32_t position);
CZNPlayerProfile* GetProfileAt(ProfileList* list, int32_t position);
std::unique_ptr<CZNPlayerProfile> DetachProfileAt(ProfileList* list, int32_t position);
int32_t FindProfileIndex(const ProfileList& list, const std::string& name);
std::string MakeProfileFolderName(const std::string& name, const std::vector<std::string>& inUse);
const char* DeleteFolderTree(const std::string& parent, const std::string& name);
