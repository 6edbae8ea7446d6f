// The conversation registries: conversation name -> path of its
// ".conv.xml" file, for the conversations of the game
// ("CurrentGame/conversations") and of the current map
// ("CurrentMap/conversations"). The map creates both when it loads its data
// and deletes them with itself; the map registry is asked first.
//
// Load scans a folder: every entry whose name ends in ".conv.xml" (any case)
// is read up to its conversation element's name. A file without a name or
// with a name already taken is logged and skipped (the first file keeps the
// name); a file that is not well-formed is skipped silently. A missing or
// empty folder is logged and leaves the registry empty.
//
// WriteConvTranslationTable writes the translation-table skeleton of one
// conversation: per phrase its text, an empty result and the voice name
// PREFIX + BASE + "_Phrase" + n + ".wav" (n from 1). It refuses a path whose
// file name does not end in ".conv.xml" ("BADPARAMS") and writes a
// temporary file beside the target that replaces it only when complete.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/xml_handler.h"
#include "game/map/map_rules.h"

class CZNConversation;

class CZNConvRegistry : public CXmlHandler {
 public:
  CZNConvRegistry() = default;
  virtual ~CZNConvRegistry() = default;
  CZNConvRegistry(const CZNConvRegistry&) = delete;
  CZNConvRegistry& operator=(const CZNConvRegistry&) = delete;

  // Scans a folder ("/" appended unless it ends in "/" or "\"). Null, or a
  // listing error other than the end of the listing.
  const char* Load(const char* folder);
  // Element handler of the scan: registers the conversation element's name.
  const char* ScanName(CXmlReader* reader, XmlElement* element);
  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader* reader, XmlElement* element) override;

  // The path registered for the name, or "".
  std::string GetFile(const std::string& name) const;
  // Name -> path, in byte order of the names.
  const std::map<std::string, std::string>& Files() const { return m_files; }

 private:
  std::map<std::string, std::string> m_files;
  std::string m_currentFile;
};

// The two registries of the loaded map (null while none exists).
CZNConvRegistry* GetGameConvRegistry();
CZNConvRegistry* GetMapConvRegistry();
// CreateConvRegistries and DeleteConvRegistries: game/map/map_rules.h.

// The path of a conversation: the map registry's, else the game registry's.
// *isGame tells which (may be null). "" when neither has it.
std::string FindConversationFile(const std::string& name, bool* isGame);

// Every registered name, the game registry's first, then the map's, each in
// name order, separated by one blank.
std::string ListConversationNames();

// Writes the translation-table skeleton of a conversation to `path`.
const char* WriteConvTranslationTable(const CZNConversation& conversation, const char* path,
                                      const char* soundPrefix);
