// The conversation records and the reader of ".conv.xml" files.
#include "game/gameplay/conversation.h"

#include <algorithm>
#include <cstring>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/object.h"
#include "foundation/text_convert.h"
#include "foundation/translation_table.h"
#include "foundation/xml_reader.h"
#include "text/language.h"

// Loading resets the records, optionally fetches a text table, a sound table and a listing of the
// voice folder, then passes this object to an XML reader as its handler. OnElementStart sends each
// known element to its Handle method, which appends actors and phrases in reading order. The
// tables and the listing serve that one read and are dropped after it. An actor element has to
// come before the phrases naming it, because a phrase turns its actor's name into an index as it
// is read.
const char kConvVoiceFolder[] = "LocalMapData/conversations/";

namespace {

// Folds ASCII letters only, so bytes above 0x7F must match exactly. Strings of different length
// differ at the shorter one's terminator, so neither is read past its end.
bool EqualsNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

// The unescaped value of the last attribute of that name (names ignore
// case; a repeated attribute overwrites the earlier one). False when absent.
bool ReadAttribute(const XmlElement* element, const char* name, std::string* out) {
  bool found = false;
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const XmlAttribute& a = element->attributes[i];
    if (a.name && EqualsNoCase(a.name, name)) {
      *out = XmlUnescape(a.value);
      found = true;
    }
  }
  return found;
}

// An absent attribute and an empty one both give "". Where the difference matters, as for
// restore_view, ReadAttribute is used directly.
std::string Attribute(const XmlElement* element, const char* name) {
  std::string value;
  ReadAttribute(element, name, &value);
  return value;
}

}  // namespace

const char* ParseConvStartupMode(const char* text, int32_t* mode) {
  // The position of a text is its ConvMode value ("cycle" is at index 4, kConvCycle), so the table
  // must keep the enum's order and the loop below its length.
  static const char* const kTexts[] = {"choice", "random", "first", "end",
                                       "cycle", "cycle then first", "cycle then random"};
  if (!text || !*text) {
    *mode = kConvFirst;
    return nullptr;
  }
  for (int32_t i = 0; i < 7; ++i) {
    if (std::strcmp(text, kTexts[i]) == 0) {
      *mode = i;
      return nullptr;
    }
  }
  return ERR_UNKNOWN;
}

std::string ConvVoiceFileName(const std::string& entry) {
  // Cutting at either separator leaves a bare name that can be appended to the voice folder:
  // "a/b\c.wav" gives "c.wav", and "a/" gives the empty name.
  const size_t cut = entry.find_last_of("/\\");
  std::string name = cut == std::string::npos ? entry : entry.substr(cut + 1);
  if (name.empty() || name == "..") return std::string();
  // The unsigned type matters: as signed values, bytes above 0x7F would be negative and be refused
  // as control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return std::string();
  }
  return name;
}

namespace {

// Both the listing and the name looked up in it pass through here, so the binary search compares
// like with like.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// File names match without regard to case, as every file lookup of the game
// does; one listing serves all the phrases of a file.
void CZNConversation::ListVoiceFiles() {
  m_voiceFiles.clear();
  std::string folder = kConvVoiceFolder;
  // Drops the trailing slash, so kConvVoiceFolder has to keep ending in one.
  folder.pop_back();
  FileFindData find;
  // When the listing cannot start, the list stays empty and no phrase of this load gets a voice.
  if (!FileFindFirst || FileFindFirst(&find, folder.c_str())) return;
  do {
    if (find.name && find.name[0] && !(find.attributes & FILE_ATTR_DIRECTORY)) {
      m_voiceFiles.push_back(LowerAscii(find.name));
    }
  } while (!FileFindNext(&find));
  FileFindClose(&find);
  // HandlePhrase uses a binary search, which needs this order.
  std::sort(m_voiceFiles.begin(), m_voiceFiles.end());
}

CZNConversation::~CZNConversation() {
  delete m_textTable;
  delete m_soundTable;
}

const char* CZNConversation::LoadConversation(const char* path, uint32_t flags, char* errorBuffer,
                                              uint32_t errorBufferSize) {
  m_actors.clear();
  m_phrases.clear();
  m_name.clear();
  m_startupPhrases.clear();
  m_comments.clear();
  m_errorBuffer = errorBuffer;
  m_errorBufferSize = errorBufferSize;
  m_loadError = nullptr;
  if (!path) path = "";

  if (flags & kConvLoadTranslate) {
    const char* slash = std::strrchr(path, '/');
    // With kConvLoadTranslate alone, "x/Talk.conv.xml" looks in
    // "LocalMapData/conversations/Talk.conv.xml"; the directory of path itself plays no part.
    std::string tablePath = (flags & kConvLoadGame) ? "LocalGameData/" : "LocalMapData/";
    tablePath += "conversations/";
    tablePath += slash ? slash + 1 : path;
    m_textTable = LoadLocalizedXml(tablePath.c_str());
    m_soundTable = new CTranslationTable();
    // A non-null result is a failure. The table is then dropped, which makes HandlePhrase skip
    // voices, and the folder is not listed.
    if (m_soundTable->LoadAs(tablePath.c_str(), "sound")) {
      delete m_soundTable;
      m_soundTable = nullptr;
    } else {
      ListVoiceFiles();
    }
  }

  const char* result;
  {
    // The inner block ends the reader before the tables used by its callbacks are deleted.
    CXmlReader reader(this, CMemAllocator::Get());
    result = reader.LoadFile(path, 2048);
  }
  delete m_textTable;
  m_textTable = nullptr;
  delete m_soundTable;
  m_soundTable = nullptr;
  m_voiceFiles.clear();
  // An error noted by a handler goes before the reader's result, which knows nothing of it.
  if (m_loadError) return m_loadError;
  return result;
}

int32_t CZNConversation::OnElementStart(CXmlReader* reader, XmlElement* element) {
  if (m_loadError || !element || !element->name) return 0;
  if (EqualsNoCase(element->name, "conversation")) {
    HandleConversation(reader, element);
  } else if (EqualsNoCase(element->name, "actor")) {
    HandleActor(element);
  } else if (EqualsNoCase(element->name, "phrase")) {
    HandlePhrase(element);
  }
  return 0;
}

int32_t CZNConversation::OnElementEnd(CXmlReader*, XmlElement*) { return 0; }

const char* CZNConversation::HandleConversation(CXmlReader* reader, XmlElement* element) {
  m_name = Attribute(element, "name");
  m_startupPhrases = Attribute(element, "startup_phrases");
  m_comments = Attribute(element, "comments");
  std::string text;
  if (ReadAttribute(element, "restore_view", &text)) m_restoreView = StrToLong(text.c_str());
  const std::string startup = Attribute(element, "startup");
  // A missing startup attribute arrives as "" and parses as kConvFirst, so it is no error.
  if (!ParseConvStartupMode(startup.c_str(), &m_startupMode)) return nullptr;

  std::string message = "Bad conversation startup string";
  if (g_gameTranslation) message = g_gameTranslation->Translate(message.c_str(), "conv");
  if (m_errorBuffer && m_errorBufferSize) {
    uint32_t n = static_cast<uint32_t>(message.size());
    // Leaves room for the terminator: the untranslated message has 31 characters, so a buffer of
    // 16 gets 15 and a buffer of 32 gets them all.
    if (m_errorBufferSize != kConvUnboundedError && n >= m_errorBufferSize) n = m_errorBufferSize - 1;
    std::memcpy(m_errorBuffer, message.data(), n);
    m_errorBuffer[n] = '\0';
  }
  // The reader cannot be stopped: nothing after this element is looked at.
  m_loadError = ERR_UNKNOWN;
  if (reader) reader->SetElementHandler(nullptr);
  return m_loadError;
}

void CZNConversation::HandleActor(XmlElement* element) {
  std::string name = Attribute(element, "name");
  if (m_textTable) name = m_textTable->Translate(name.c_str(), "");
  // Empty and repeated names are stored too, since phrases refer to actors by position.
  m_actors.push_back(std::move(name));
}

void CZNConversation::HandlePhrase(XmlElement* element) {
  CZNConvPhrase phrase;
  phrase.label = Attribute(element, "label");
  phrase.choiceText = Attribute(element, "choice_text");
  phrase.text = Attribute(element, "text");
  const std::string actor = Attribute(element, "actor");
  phrase.condition = Attribute(element, "condition");
  phrase.action = Attribute(element, "action");
  phrase.returnScript = Attribute(element, "return");
  const std::string followup = Attribute(element, "followup");
  phrase.followupPhrases = Attribute(element, "followup_phrases");
  phrase.comments = Attribute(element, "comments");

  if (m_soundTable) {
    // The sound table is keyed by the untranslated text, so this must run before phrase.text is
    // replaced below.
    const std::string file = ConvVoiceFileName(m_soundTable->Translate(phrase.text.c_str(), ""));
    if (!file.empty()) {
      if (std::binary_search(m_voiceFiles.begin(), m_voiceFiles.end(), LowerAscii(file))) {
        phrase.sound = std::string(kConvVoiceFolder) + file;
      }
    }
  }
  if (m_textTable) {
    phrase.text = m_textTable->Translate(phrase.text.c_str(), "");
    phrase.choiceText = m_textTable->Translate(phrase.choiceText.c_str(), "");
  }
  // A phrase without an actor name has no actor, even when an actor
  // element without a name was read before it.
  for (size_t i = 0; !actor.empty() && i < m_actors.size(); ++i) {
    // With repeated actor names the first one wins.
    if (m_actors[i] == actor) {
      phrase.actor = static_cast<int32_t>(i);
      break;
    }
  }
  // A followup text that is no mode ends the conversation after the phrase.
  phrase.followupMode = kConvEnd;
  // A missing followup attribute parses as kConvFirst, not kConvEnd; only an unknown text enters
  // this branch.
  if (ParseConvStartupMode(followup.c_str(), &phrase.followupMode)) {
    phrase.followupMode = kConvEnd;
    GetLog()->Error("Unknown followup mode '%s' of phrase '%s'; the conversation ends there", followup.c_str(),
                    phrase.text.c_str());
  }
  // The index in m_phrases is the file order, which SelectPhrases follows when a rule has no
  // labels.
  m_phrases.push_back(std::move(phrase));
}
