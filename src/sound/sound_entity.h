// Sound entities: named sounds described by XML files in
// "data/sound entities", each choosing one of several files by weight.
//
// File form (element and attribute names in any case; values pass through
// XmlUnescape and are cut to 199 characters):
//   <entity description="..." priority="UnitFight" type="UnitFight">
//     <sound file="sounds/hit1.wav" frequency="60"/>
//     <sound file="sounds/hit2.ogg"/>
//   </entity>
// Only the first "entity" element counts; "sound" elements count inside it,
// at most 50 of them (more are logged and skipped); a "sound" element
// without a file is ignored. Weights are percentages: files without one
// share what the others leave of 100, and what is still missing to 100 is
// silence.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class CRandom;

struct SoundEntityFile {
  char name[200];   // empty: silence
  uint16_t weight;  // percent
};

class CZNSoundEntity : public CObject {
  DM_DECLARE_CLASS(CZNSoundEntity, CObject)

 public:
  static constexpr uint32_t kTextSize = 200;
  static constexpr uint16_t kMaxSounds = 50;

  CZNSoundEntity();
  // Frees the file array.
  ~CZNSoundEntity() override;
  CZNSoundEntity(const CZNSoundEntity&) = delete;
  CZNSoundEntity& operator=(const CZNSoundEntity&) = delete;

  // Reads an entity file. The entity's name is the path's base name without
  // folder and extension. Errors: the XML reader's (open and parse errors),
  // "ALLOCFAIL"; *out is null then. A file without an "entity" element
  // gives "NOTFOUND".
  static const char* xmlRead(const char* path, CZNSoundEntity** out);

  // Chooses a file: with one record that record, with more a draw of
  // random.Next() % 100 against the running total of the weights; with three
  // or more records the record picked last time is never picked twice in a
  // row (the next one is taken). Null for silence or no record.
  const SoundEntityFile* PickSoundFile(CRandom& random);

  const char* GetName() const { return m_name; }
  const char* GetDescription() const { return m_description; }
  uint16_t GetPriority() const { return m_priority; }
  uint16_t GetType() const { return m_type; }
  uint16_t GetFileCount() const { return m_fileCount; }
  const SoundEntityFile* GetFile(uint16_t index) const;
  int16_t GetLastPick() const { return m_lastPick; }

 private:
  friend class EntityXmlHandler;
  void SetFiles(const SoundEntityFile* files, uint16_t count);

  char m_name[kTextSize];
  char m_description[kTextSize];
  uint16_t m_priority = 0xFFFF;
  uint16_t m_fileCount = 0;
  SoundEntityFile* m_files = nullptr;
  uint16_t m_type = 0;
  int16_t m_lastPick = -1;
};
