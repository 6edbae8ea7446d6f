// The conversation registries and the translation-table writer.
#include "game/gameplay/conv_registry.h"

#include <cstring>

#include "foundation/call_context.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/object.h"
#include "foundation/xml_reader.h"
#include "game/gameplay/conversation.h"
#include "foundation/safe_write.h"

namespace {

constexpr char kConvExtension[] = ".conv.xml";
// Without the terminating zero: 9 characters.
constexpr size_t kConvExtensionLength = sizeof(kConvExtension) - 1;

// Both are null until CreateConvRegistries runs and again after DeleteConvRegistries, so the
// lookups below test them first.
CZNConvRegistry* g_gameConvRegistry = nullptr;
CZNConvRegistry* g_mapConvRegistry = nullptr;

// Compares the last characters only and folds just A to Z, so "Intro.CONV.XML" matches
// ".conv.xml". A text shorter than the suffix never matches.
bool EndsWithNoCase(const char* text, const char* suffix) {
  const size_t n = std::strlen(text), m = std::strlen(suffix);
  if (n < m) return false;
  for (size_t i = 0; i < m; ++i) {
    unsigned char a = static_cast<unsigned char>(text[n - m + i]), b = static_cast<unsigned char>(suffix[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

const char* WriteText(CFile* file, const std::string& text) {
  uint32_t written = 0;
  const char* err = file->Write(text.data(), static_cast<uint32_t>(text.size()), &written);
  // A short write without an error still leaves a broken file, so it is turned into one.
  if (!err && written != text.size()) err = ERR_FILE;
  return err;
}

}  // namespace

const char* CZNConvRegistry::Load(const char* folder) {
  CallContextScope scope("ConvRegistry.Load");
  std::string path = folder ? folder : "";
  // Names are appended directly to the path, so it must end in a separator. A null or empty folder
  // becomes "/".
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';

  FileFindData find;
  const char* err = FileFindFirst(&find, path.c_str());
  if (err) {
    // A game or map without conversations has no such folder, or an empty
    // one: nothing to register and nothing wrong. Only a folder that cannot
    // be read is a problem worth the log.
    // (A block-file store answers a missing folder with NOTFOUND.)
    if (std::strcmp(err, ERR_FILENOTFOUND) != 0 && std::strcmp(err, ERR_PATHNOTFOUND) != 0 &&
        std::strcmp(err, ERR_NOTFOUND) != 0 && std::strcmp(err, ERR_NOMOREFILES) != 0)
      GetLog()->Error("Empty or invalid directory specified for CZNConvRegistry::Load");
    return nullptr;
  }
  // The listing's names, sorted by nothing but the listing itself.
  while (!err) {
    if (find.name && !(find.attributes & FILE_ATTR_DIRECTORY) && EndsWithNoCase(find.name, kConvExtension)) {
      // Set before the reader starts: ScanName gets only the element and takes the path from this
      // member. The reader calls back into this object through OnElementStart.
      m_currentFile = path + find.name;
      CXmlReader reader(this, CMemAllocator::Get());
      // The result is not looked at, so one unreadable file does not stop the scan of the others.
      reader.LoadFile(m_currentFile.c_str(), 2048);
    }
    err = FileFindNext(&find);
  }
  FileFindClose(&find);
  // The loop ends only with a non-null err, so it can be compared here. Running out of files is
  // the normal end and gives null; other errors go to the caller, with the names found so far
  // kept.
  if (std::strcmp(err, ERR_FILENOTFOUND) == 0 || std::strcmp(err, ERR_NOMOREFILES) == 0) return nullptr;
  return err;
}

// Handles one element. Anything but a conversation element returns null and changes nothing; the
// tag is compared without regard to case.
const char* CZNConvRegistry::ScanName(CXmlReader*, XmlElement* element) {
  if (!element || !element->name) return nullptr;
  {
    const char* a = element->name;
    const char* b = "conversation";
    for (; *a && *b; ++a, ++b) {
      char x = *a;
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (x != *b) return nullptr;
    }
    // The loop stops at the end of the shorter word, so this rejects tags such as "conv" or
    // "conversations".
    if (*a || *b) return nullptr;
  }
  const char* raw = element->FindAttribute("name");
  // Names are stored with XML escapes resolved, so lookups must use the plain text.
  const std::string name = raw ? XmlUnescape(raw) : std::string();
  // An empty path means the name is still free. A missing name also lands here, because an empty
  // name is never stored, and is sorted out inside.
  if (GetFile(name).empty()) {
    if (name.empty()) {
      GetLog()->Error("Conversation without a name attribute (file %s)!", m_currentFile.c_str());
      return ERR_UNKNOWN;
    }
    m_files[name] = m_currentFile;
    return nullptr;
  }
  GetLog()->Error("Conversations with duplicate names detected ('%s')!", name.c_str());
  return ERR_UNKNOWN;
}

int32_t CZNConvRegistry::OnElementStart(CXmlReader* reader, XmlElement* element) {
  // The result is dropped: a missing or duplicate name has been logged by ScanName and is not
  // passed on to the reader.
  ScanName(reader, element);
  return 0;
}

int32_t CZNConvRegistry::OnElementEnd(CXmlReader*, XmlElement*) { return 0; }

std::string CZNConvRegistry::GetFile(const std::string& name) const {
  auto it = m_files.find(name);
  // Stored paths are never empty, so "" can stand for an unknown name.
  return it == m_files.end() ? std::string() : it->second;
}

CZNConvRegistry* GetGameConvRegistry() { return g_gameConvRegistry; }
CZNConvRegistry* GetMapConvRegistry() { return g_mapConvRegistry; }

const char* CreateConvRegistries(const char* gameFolder, const char* mapFolder) {
  // Old registries go first, so a second call neither leaks them nor mixes in names from an
  // earlier map.
  DeleteConvRegistries();
  g_gameConvRegistry = new CZNConvRegistry();
  g_mapConvRegistry = new CZNConvRegistry();
  // With either folder null both registries exist but stay empty, and this is no error.
  if (!gameFolder || !mapFolder) return nullptr;
  const char* result = nullptr;
  if (const char* err = g_gameConvRegistry->Load(gameFolder)) {
    GetLog()->Error("global conversations load error");
    result = err;
  }
  // The map folder is loaded even if the game folder failed. Both errors are logged, but only the
  // first is returned.
  if (const char* err = g_mapConvRegistry->Load(mapFolder)) {
    GetLog()->Error("local conversations load error");
    if (!result) result = err;
  }
  return result;
}

void DeleteConvRegistries() {
  delete g_gameConvRegistry;
  // Cleared so that the getters return null and a second delete does nothing.
  g_gameConvRegistry = nullptr;
  delete g_mapConvRegistry;
  g_mapConvRegistry = nullptr;
}

std::string FindConversationFile(const std::string& name, bool* isGame) {
  if (isGame) *isGame = false;
  // The map is asked first, so a map conversation hides one of the same name in the game registry.
  if (g_mapConvRegistry) {
    std::string path = g_mapConvRegistry->GetFile(name);
    if (!path.empty()) return path;
  }
  if (g_gameConvRegistry) {
    std::string path = g_gameConvRegistry->GetFile(name);
    if (!path.empty()) {
      if (isGame) *isGame = true;
      return path;
    }
  }
  return std::string();
}

std::string ListConversationNames() {
  std::string text;
  // A name held by both registries is listed twice: A and B in the game and A in the map give "A B
  // A".
  for (const CZNConvRegistry* registry : {g_gameConvRegistry, g_mapConvRegistry}) {
    if (!registry) continue;
    for (const auto& entry : registry->Files()) {
      text += entry.first;
      text += ' ';
    }
  }
  if (!text.empty()) text.pop_back();
  return text;
}

const char* WriteConvTranslationTable(const CZNConversation& conversation, const char* path,
                                      const char* soundPrefix) {
  if (!path) return ERR_BADPARAMS;
  // Only "/" separates folders here; a path without one is taken as the file name itself. Unlike
  // the folder scan, the extension check below is case-sensitive.
  const char* slash = std::strrchr(path, '/');
  const std::string fileName = slash ? slash + 1 : path;
  // A file name that is no more than the extension has no base name.
  if (fileName.size() <= kConvExtensionLength ||
      fileName.compare(fileName.size() - kConvExtensionLength, kConvExtensionLength, kConvExtension) != 0) {
    return ERR_BADPARAMS;
  }
  const std::string base = fileName.substr(0, fileName.size() - kConvExtensionLength);
  const std::string prefix = soundPrefix ? soundPrefix : "";
  // The first failed write leaves the lambda with its error, so WriteFileReplacing learns that the
  // content is incomplete.
  return WriteFileReplacing(path, [&](CFile* file) -> const char* {
    if (const char* e = WriteText(file, "\t<translationtable>\r\n")) return e;
    int32_t n = 1;
    for (const CZNConvPhrase& phrase : conversation.m_phrases) {
      // Numbers follow the order of m_phrases, so moving a phrase changes its sound name. With
      // prefix "v_" and path "a/Intro.conv.xml" the first is "v_Intro_Phrase1.wav".
      const std::string sound = prefix + base + "_Phrase" + std::to_string(n++) + ".wav";
      if (const char* e = WriteText(file, "\t\t<translationtableentry\r\n")) return e;
      // Phrase text and sound name land inside quoted attributes, so both are escaped; a quote in
      // a phrase would otherwise end the attribute early.
      if (const char* e = WriteText(file, "\t\t\ttext=\"" + XmlEscape(phrase.text.c_str()) + "\"\r\n")) return e;
      if (const char* e = WriteText(file, "\t\t\tresult=\"\"\r\n")) return e;
      if (const char* e = WriteText(file, "\t\t\tsound=\"" + XmlEscape(sound.c_str()) + "\"/>\r\n")) return e;
    }
    return WriteText(file, "\t</translationtable>\r\n");
  });
}
