// Fuzz entry: arbitrary bytes as a ".conv.xml" file. The game's reader takes
// what it can (an error name for the rest); the editor's writer writes that
// record, and the file reads back to the same record; the name-only reader
// agrees with the whole reader on the name of what was written.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/conv_file.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/conversation.h"

namespace {

struct World {
  World() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dm_fuzz_conv_XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_fuzz_conv";
    fs::create_directories(folder / "c");
    fs::current_path(folder);
    FileMountTableInit(8);
    MountWin32FileService();
  }
  ~World() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
};

bool HasNul(const CZNConversation& c) {
  auto nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (nul(c.m_name) || nul(c.m_startupPhrases) || nul(c.m_comments)) return true;
  for (const std::string& a : c.m_actors)
    if (nul(a)) return true;
  for (const CZNConvPhrase& p : c.m_phrases)
    if (nul(p.label) || nul(p.choiceText) || nul(p.text) || nul(p.condition) || nul(p.action) ||
        nul(p.returnScript) || nul(p.followupPhrases) || nul(p.comments))
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  {
    std::ofstream out(world.folder / "c/in.conv.xml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ReadConversationName("c/in.conv.xml");
  CZNConversation first;
  first.m_startupMode = kConvFirst;
  first.LoadConversation("c/in.conv.xml", 0, nullptr, kConvUnboundedError);
  // A value holding a NUL cannot pass through XML text.
  if (HasNul(first)) return 0;
  if (WriteConversationFile(first, "c/out.conv.xml")) std::abort();
  CZNConversation second;
  if (second.LoadConversation("c/out.conv.xml", 0, nullptr, kConvUnboundedError)) std::abort();
  // Records compare by their written form: actors by name, phrases in order.
  if (FormatConversationXml(second) != FormatConversationXml(first)) std::abort();
  std::string name;
  if (!ReadConversationNameChecked("c/out.conv.xml", &name) || name != first.m_name) std::abort();
  return 0;
}
