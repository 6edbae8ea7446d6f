// Fuzz entry: arbitrary bytes as conversation files. The first byte picks
// the case: 0 a ".conv.xml" read without tables; 1 the same read with a
// text and a sound table (the rest split at the first NUL: the conversation,
// then the table); 2 a folder scanned by the registry (the rest split at
// each NUL into files, every other one named in capitals); 3 the
// conversation loaded and its translation table written and read back as a
// sound table. Every case loads or fails with an error name; what was read
// holds only valid actor indices and voice paths inside the voice folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/conv_registry.h"
#include "game/gameplay/conversation.h"
#include "text/language.h"

namespace {

struct World {
  World() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dm_fuzz_conv_XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_fuzz_conv";
    fs::create_directories(folder / "LocalMapData/conversations");
    fs::create_directories(folder / "LocalGameData/conversations");
    fs::create_directories(folder / "scan");
    fs::current_path(folder);
    Write("LocalMapData/conversations/1_Phrase1.wav", "RIFF");
    FileMountTableInit(8);
    MountWin32FileService();
    g_languageSettings.localFolderFound = true;
  }
  ~World() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(folder, ec);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(folder / name, std::ios::binary);
    out << bytes;
  }
  std::filesystem::path folder;
};

void Check(const CZNConversation& c) {
  for (const CZNConvPhrase& p : c.m_phrases) {
    if (p.actor < -1 || p.actor >= static_cast<int32_t>(c.m_actors.size())) std::abort();
    if (p.followupMode < 0 || p.followupMode > 6) std::abort();
    if (!p.sound.empty() && p.sound.compare(0, std::string(kConvVoiceFolder).size(), kConvVoiceFolder) != 0)
      std::abort();
    if (p.sound.find("..") != std::string::npos || p.sound.find('\\') != std::string::npos) std::abort();
  }
  if (c.m_startupMode < 0 || c.m_startupMode > 6) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  const int kind = data[0] % 4;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (kind == 0 || kind == 1 || kind == 3) {
    const size_t cut = kind == 1 ? rest.find('\0') : std::string::npos;
    world.Write("1.conv.xml", rest.substr(0, cut));
    const std::string table = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    world.Write("LocalMapData/conversations/1.conv.xml", table);
    world.Write("LocalGameData/conversations/1.conv.xml", table);
    CZNConversation c;
    char message[16];
    c.LoadConversation("1.conv.xml", kind == 1 ? (uint32_t(kConvLoadTranslate) | (data[0] & 4 ? uint32_t(kConvLoadGame) : 0u)) : 0u,
                       message, sizeof message);
    Check(c);
    if (kind == 3 && WriteConvTranslationTable(c, "LocalMapData/conversations/1.conv.xml", "v/") == nullptr) {
      CZNConversation again;
      again.LoadConversation("1.conv.xml", kConvLoadTranslate, nullptr, kConvUnboundedError);
      Check(again);
    }
    return 0;
  }
  std::filesystem::remove_all(world.folder / "scan");
  std::filesystem::create_directories(world.folder / "scan");
  size_t at = 0;
  for (int n = 0; at <= rest.size() && n < 8; ++n) {
    size_t end = rest.find('\0', at);
    if (end == std::string::npos) end = rest.size();
    world.Write("scan/" + std::to_string(n) + (n % 2 ? ".CONV.XML" : ".conv.xml"), rest.substr(at, end - at));
    at = end + 1;
  }
  CZNConvRegistry registry;
  if (registry.Load("scan")) std::abort();  // the folder exists: the listing ends normally
  for (const auto& entry : registry.Files())
    if (entry.first.empty() || entry.second.compare(0, 5, "scan/") != 0) std::abort();
  return 0;
}
