// Fuzz entry: the bytes drive a sequence of phrase-editor edits on a
// conversation record (typed actor names, inserted, moved and deleted
// phrases, texts). After every edit each phrase's actor is -1 or a valid
// index, every actor is used once an actor was typed, and the record written
// to a file reads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "editor/conv_file.h"
#include "editor/conv_panel.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/conversation.h"

namespace {

struct World {
  World() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "dm_fuzz_convedit_XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_fuzz_convedit";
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

const char* const kNames[] = {"", "Ann", "Bob", "ann", "Cy \"q\"", "Ann"};
const char* const kTexts[] = {"", "hi", "a\r\nb", "<&>", "\\x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  CZNConversation conv;
  conv.m_startupMode = kConvFirst;
  int32_t current = 0;
  bool typed = false;
  for (size_t i = 0; i + 1 < size && i < 4000; i += 2) {
    const uint8_t op = data[i] % 7, arg = data[i + 1];
    const int32_t count = static_cast<int32_t>(conv.m_phrases.size());
    switch (op) {
      case 0:
        InsertPhraseInRecord(&conv, &current);
        break;
      case 1:
        if (count) {
          std::string name = kNames[arg % 6];
          SetPhraseActorInRecord(&conv, arg % count, &name);
          typed = true;
        }
        break;
      case 2:
        if (count) {
          conv.m_phrases.erase(conv.m_phrases.begin() + arg % count);
          current = count > 1 ? std::min(current, count - 2) : 0;
        }
        break;
      case 3:
        if (count > 1) std::swap(conv.m_phrases[arg % count], conv.m_phrases[(arg + 1) % count]);
        break;
      case 4:
        if (count) conv.m_phrases[arg % count].text = kTexts[arg % 5];
        break;
      case 5:
        if (count) conv.m_phrases[arg % count].followupMode = arg % 7;
        break;
      default:
        current = count ? arg % count : 0;
        break;
    }
    for (const CZNConvPhrase& p : conv.m_phrases)
      if (p.actor < -1 || p.actor >= static_cast<int32_t>(conv.m_actors.size())) std::abort();
  }
  if (typed) {
    // Deletions may leave unused actors until the next typed name.
    SetPhraseActorInRecord(&conv, -1, nullptr);
    for (size_t a = 0; a < conv.m_actors.size(); ++a) {
      bool used = false;
      for (const CZNConvPhrase& p : conv.m_phrases) used |= p.actor == static_cast<int32_t>(a);
      if (!used) std::abort();
    }
  }
  if (WriteConversationFile(conv, "edits.conv.xml")) std::abort();
  CZNConversation back;
  if (back.LoadConversation("edits.conv.xml", 0, nullptr, kConvUnboundedError)) std::abort();
  if (FormatConversationXml(back) != FormatConversationXml(conv)) std::abort();
  return 0;
}
