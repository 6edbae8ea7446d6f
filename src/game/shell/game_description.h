// The description files of a game folder: "CurrentGame/game.xml"
// (CZNGameData), "CurrentGame/Maps/<map>/map.xml" (CZNMapData) and the
// sixteen player files (player_data.h), and LoadGameDescription, which
// reads a whole folder's descriptions for the settings.
//
// Readers match element and attribute names without regard to case and
// unescape values; a value a handler refuses is no error of the load.
// Writers produce exactly what the readers read (tab-indented, CR LF) and
// replace the old file only once the new one is complete.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/xml_handler.h"
#include "game/gameplay/seasons.h"
#include "persist/persistent.h"

class CZNPlayerData;

class CZNGameData : public CXmlHandler, public virtual CZNPersistent {
 public:
  CZNGameData() = default;
  CZNGameData(const CZNGameData& other) = default;
  CZNGameData& operator=(const CZNGameData& other) = default;
  ~CZNGameData() override = default;

  // Reads "properties" elements (each overwrites); "season" is a word read
  // by its first three letters ("spr" 1, "aut" 2, "win" 3, else 0); a file
  // without one reads as spring.
  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }
  // The open or write error, or null.
  const char* WriteXml(const char* path) const;
  // Section "gamedata". Loading makes the victory script available.
  void Persist(CZNPersistStream* stream) override;
  bool operator==(const CZNGameData& o) const;

  int32_t adventure = 0;
  std::string name;
  std::string author;
  std::string description;
  std::string last_edited_map;
  std::string start_map;
  std::string victory_condition;
  std::string victory_threshold;
  int32_t single_only = 0;
  int32_t user_interface = 0;
  int32_t start_player = -1;
  int32_t season = 0;  // 0 invalid, 1 spring, 2 autumn, 3 winter
};

class CZNMapData : public CXmlHandler {
 public:
  CZNMapData() = default;
  CZNMapData(const CZNMapData& other) = default;
  CZNMapData& operator=(const CZNMapData& other) = default;
  virtual ~CZNMapData() = default;

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }
  const char* WriteMapDescription(const char* path) const;
  bool operator==(const CZNMapData& o) const;

  int32_t width = 0;   // map units
  int32_t height = 0;
  std::string name;
  std::string displayname;
  std::string descr;
  std::string explored;  // user-art name
  int32_t NoFog = 0;
  int32_t NoExplore = 0;
  int32_t startx = 0;
  int32_t starty = 0;
};


// Parses the file with the handler (chunks of 2048 bytes); the reader's error.
const char* LoadDescriptionFile(CXmlHandler* handler, const char* path);

// Mounts the game's pack, reads game.xml, the start map's map.xml (when
// `map` is given) and the player files, unmounts, and translates the
// game's texts. A missing player file gives that record its default
// identity. The first error, after unmounting.
const char* LoadGameDescription(const char* gamePath, CZNGameData* game, CZNPlayerData* players16,
                                CZNMapData* map);
