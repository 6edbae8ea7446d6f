// The set-up of one player slot before and between games, and its file
// "CurrentGame/player%d.xml" (one "playerdata" element).
//
// Reading matches attribute names without regard to case, in any order.
// id, name, AI, difficulty, startx, starty, color and bonus are taken as
// they come; then race ("Gaul", "Roman", "Random", "Select"), control
// ("Human", "Computer", "Both", "Rescue", "Disabled"), allied and relations
// (128 hexadecimal digits) in that order: a word outside its list (or
// absent) or relations of another length stop the element there, leaving
// those fields and the ones after them unchanged, without an error of the
// load.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/xml_handler.h"
#include "persist/persistent.h"

class CFile;
class CZNPlayer;

class CZNPlayerData : public CXmlHandler, public virtual CZNPersistent {
 public:
  CZNPlayerData() = default;
  CZNPlayerData(const CZNPlayerData& other) = default;
  CZNPlayerData& operator=(const CZNPlayerData& other) = default;
  ~CZNPlayerData() override = default;

  // race 2, control 1, start (0, 0), colour of the slot, allied 0,
  // relations 0 and 53 towards itself, id, difficulty 3 and the name
  // "Player %d1" (translated) with index + 1. AI, real and bonus stay.
  void Reset(int32_t index);
  // Only id, the self relation, the colour and the name.
  void SetDefaultIdentity(int32_t index);
  // Sets the run-time player's allied value, relations, name, start point,
  // race and control. AI, difficulty, bonus and real are read by their own
  // users from the settings.
  void ApplyToPlayer(CZNPlayer* player) const;
  // The file's write error, or null.
  const char* WriteXml(CFile* file) const;
  // Parses the open file into the record; the reader's error (logged).
  const char* LoadXml(CFile* file);
  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }
  // Section "playerdata".
  void Persist(CZNPersistStream* stream) override;
  bool operator==(const CZNPlayerData& o) const;

  int32_t race = 2;     // 0 Gaul, 1 Roman, 2 Random
  int32_t control = 1;  // 0 human, 1 computer, 2 both, 3 rescue, 4 disabled
  int32_t real = 0;
  std::string AI;
  int32_t difficulty = 3;
  int32_t startx = 0;
  int32_t starty = 0;
  int32_t bonus = -1;
  std::string name;
  int32_t color = 0;  // 5-5-5
  int32_t allied = 0;
  int32_t relations[16] = {};
  int32_t id = -1;
};

// "Player %d1" through the game's translation with the number.
std::string DefaultPlayerName(int32_t number);
// The slot's colour as 5-5-5 from the player colour table (0 beyond it).
int32_t SlotColor555(int32_t index);
// Writes record i to "CurrentGame/player%d.xml" for i = 0..15; the first
// error ends it (files already written stay).
const char* WritePlayerFiles(const CZNPlayerData* records16);
