/*
 * Converts a player slot's settings between four forms: the record in memory, the XML file, the
 * persist stream and the run-time player. For XML, WriteXml produces the text and LoadXml makes
 * the record its own parse handler, so the fields are filled from OnElementStart. The word tables
 * and the relations format are shared by both directions and must change together. Defaults come
 * from the slot index, which also picks the slot's own entry in the relations.
 */
#include "game/shell/player_data.h"

#include <cstdio>

#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/translation_table.h"
#include "foundation/xml_reader.h"
#include "foundation/safe_write.h"
#include "game/shell/basic_game.h"
#include "game/map/xml_out.h"
#include "gfx/palette.h"
#include "persist/persist_stream.h"
#include "sprites/color_routines.h"
#include "text/language.h"

namespace {

// The position of a word is the stored number, so reordering these lists would change the meaning
// of saved values.
const char* const kRaceWords[] = {"Gaul", "Roman", "Random"};
const char* const kControlWords[] = {"Human", "Computer", "Both", "Rescue", "Disabled"};

// A value outside the list gives an empty word, which the parsers below do not accept on reading.
const char* Word(const char* const* words, int32_t count, int32_t value) {
  return value >= 0 && value < count ? words[value] : "";
}

bool ParseRace(const std::string& s, int32_t* out) {
  for (int32_t i = 0; i < 3; ++i) {
    if (s == kRaceWords[i]) return *out = i, true;
  }
  // A second word for 2, accepted on reading only: a record read from "Select" is written back as
  // "Random".
  if (s == "Select") return *out = 2, true;
  return false;
}

bool ParseControl(const std::string& s, int32_t* out) {
  for (int32_t i = 0; i < 5; ++i) {
    if (s == kControlWords[i]) return *out = i, true;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text is 16 numbers of 8 hexadecimal digits with no separators. For example "00000035" is 3 *
// 16 + 5 = 53.
bool ParseRelations(const std::string& s, int32_t* out16) {
  if (s.size() != 128) return false;
  int32_t values[16];
  for (int i = 0; i < 16; ++i) {
    uint32_t v = 0;
    for (int k = 0; k < 8; ++k) {
      int d = HexDigit(s[size_t(i) * 8 + k]);
      if (d < 0) return false;
      // Built up unsigned so that a negative relation survives: "ffffffff" becomes -1 in the cast
      // below.
      v = v << 4 | static_cast<uint32_t>(d);
    }
    values[i] = static_cast<int32_t>(v);
  }
  // Copied only once every digit has been accepted, so bad text never leaves the caller's array
  // half changed.
  for (int i = 0; i < 16; ++i) out16[i] = values[i];
  return true;
}

void ReadInt(const std::string& text, int32_t* field) {
  int32_t v = 0;
  // XmlParseInt returns non-zero on failure, and the field then keeps its former value.
  if (!XmlParseInt(text.c_str(), &v)) *field = v;
}

}  // namespace

std::string DefaultPlayerName(int32_t number) {
  char buffer[128];
  // The two formats differ on purpose: "%d1" is the translation's numbered placeholder, while the
  // fallback below uses the plain printf form.
  if (g_gameTranslation) return g_gameTranslation->Format(buffer, sizeof buffer, "Player %d1", number);
  std::snprintf(buffer, sizeof buffer, "Player %d", number);
  return buffer;
}

int32_t SlotColor555(int32_t index) {
  // Slots run to 15 but the colours only to index 12, so slots 13 to 15 get 0.
  if (index < 0 || index >= 13) return 0;
  const TColor& c = g_playerColors[index];
  // Each 8-bit channel loses its low 3 bits. Red 255, green 128, blue 0 becomes 31 << 10 | 16 << 5
  // | 0 = 32256.
  return ((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3);
}

void CZNPlayerData::Reset(int32_t index) {
  race = 2;
  control = 1;
  startx = starty = 0;
  color = SlotColor555(index);
  allied = 0;
  for (int32_t& r : relations) r = 0;
  // Comes after the clearing loop, which would otherwise wipe it. An index outside 0 to 15 has no
  // entry of its own and leaves all relations 0.
  if (index >= 0 && index < 16) relations[index] = 53;
  id = index;
  difficulty = 3;
  name = DefaultPlayerName(index + 1);
}

// Unlike Reset, this keeps the relations towards the other slots, so an earlier self entry stays
// if the record moves to a new index.
void CZNPlayerData::SetDefaultIdentity(int32_t index) {
  id = index;
  if (index >= 0 && index < 16) relations[index] = 53;
  color = SlotColor555(index);
  name = DefaultPlayerName(index + 1);
}

void CZNPlayerData::ApplyToPlayer(CZNPlayer* player) const {
  if (!player) return;
  player->SetColor(static_cast<uint32_t>(color));
  player->allied = allied;
  CZNBasicGame* game = GetGame();
  // Entry j is the relation towards the game's player j. Players that do not exist are skipped,
  // and without a game no relation is set while the other values still are.
  for (int32_t j = 0; j < 16; ++j) {
    CZNPlayer* other = game ? game->GetPlayer(j) : nullptr;
    if (other) player->SetDiplomacy(other, relations[j]);
  }
  player->playername = name;
  player->startpoint = TPoint{startx, starty};
  player->race = race;
  player->control = control;
}

const char* CZNPlayerData::WriteXml(CFile* file) const {
  // Holds 16 * 8 digits and a final zero. Each snprintf ends with a zero that the next one
  // overwrites; the last lands at index 128.
  char rel[129];
  for (int i = 0; i < 16; ++i) std::snprintf(rel + i * 8, 9, "%08x", static_cast<uint32_t>(relations[i]));
  XmlOut out(file);
  out.Raw("\t<playerdata\r\n");
  out.Attr(2, "id", id).Raw("\r\n");
  out.Attr(2, "name", name).Raw("\r\n");
  out.Attr(2, "race", Word(kRaceWords, 3, race)).Raw("\r\n");
  out.Attr(2, "control", Word(kControlWords, 5, control)).Raw("\r\n");
  out.Attr(2, "AI", AI).Raw("\r\n");
  out.Attr(2, "difficulty", difficulty).Raw("\r\n");
  out.Attr(2, "startx", startx).Raw("\r\n");
  out.Attr(2, "starty", starty).Raw("\r\n");
  out.Attr(2, "color", color).Raw("\r\n");
  out.Attr(2, "allied", allied).Raw("\r\n");
  out.Attr(2, "bonus", bonus).Raw("\r\n");
  out.Attr(2, "relations", std::string(rel, 128)).Raw("/>\r\n");
  // Errors are not checked after each write; the writer is asked once at the end.
  return out.Error();
}

const char* CZNPlayerData::LoadXml(CFile* file) {
  // The record is the handler, so parsing writes straight into it. When an error comes after the
  // element, fields may already have changed.
  CXmlReader reader(static_cast<CXmlHandler*>(this), CMemAllocator::Get());
  const char* err = reader.ParseFile(file, 2048);
  if (err) GetLog()->Error("Error Loading CZNPlayerData\n");
  return err;
}

int32_t CZNPlayerData::OnElementStart(CXmlReader*, XmlElement* element) {
  // Other elements are passed over without an error.
  if (StrICompare(element->name, "playerdata") != 0) return 0;
  // These texts are only collected in the loop, because they must be checked in a fixed order
  // whatever order the attributes have in the file.
  std::string raceWord, controlWord, alliedText, relationText;
  bool hasAllied = false;
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const char* key = element->attributes[i].name;
    std::string value = XmlUnescape(element->attributes[i].value);
    auto is = [&](const char* n) { return StrICompare(key, n) == 0; };
    if (is("id")) ReadInt(value, &id);
    else if (is("difficulty")) ReadInt(value, &difficulty);
    else if (is("startx")) ReadInt(value, &startx);
    else if (is("starty")) ReadInt(value, &starty);
    else if (is("color")) ReadInt(value, &color);
    else if (is("bonus")) ReadInt(value, &bonus);
    else if (is("name")) name = value;
    else if (is("AI")) AI = value;
    else if (is("race")) raceWord = value;
    else if (is("control")) controlWord = value;
    else if (is("allied")) alliedText = value, hasAllied = true;
    else if (is("relations")) relationText = value;
  }
  int32_t r = 0, c = 0;
  if (!ParseRace(raceWord, &r)) return -1;
  race = r;
  // By now the plain fields and race hold their new values. With a valid race and control "Robot",
  // race changes while control, allied and relations stay as they were.
  if (!ParseControl(controlWord, &c)) return -1;
  control = c;
  if (hasAllied) ReadInt(alliedText, &allied);
  if (!ParseRelations(relationText, relations)) return -1;
  return 0;
}

// The stream has its own key names, such as "bonusindex" and "aiscript" where the XML file has
// "bonus" and "AI". It also carries real, which the XML file does not.
void CZNPlayerData::Persist(CZNPersistStream* s) {
  TPersistXmlSection section(s, "playerdata");
  s->PersistInt(&race, "race");
  s->PersistInt(&control, "control");
  s->PersistInt(&real, "real");
  s->PersistInt(&bonus, "bonusindex");
  s->PersistString(&AI, "aiscript");
  s->PersistInt(&difficulty, "difficulty");
  s->PersistLong(&startx, "startx");
  s->PersistLong(&starty, "starty");
  s->PersistString(&name, "name");
  s->PersistInt(&color, "color");
  s->PersistInt(&allied, "allied");
  s->PersistInt(&id, "id");
  // The 16 values share one key, so only their order says which player each belongs to.
  for (int32_t& r : relations) s->PersistInt(&r, "relation");
}

// Compares real too, so a record with a non-zero real differs from a fresh one loaded from its XML
// file. A new field must be added here to count in comparisons.
bool CZNPlayerData::operator==(const CZNPlayerData& o) const {
  for (int i = 0; i < 16; ++i)
    if (relations[i] != o.relations[i]) return false;
  return race == o.race && control == o.control && real == o.real && AI == o.AI &&
         difficulty == o.difficulty && startx == o.startx && starty == o.starty &&
         bonus == o.bonus && name == o.name && color == o.color && allied == o.allied &&
         id == o.id;
}

// The pointer must lead to at least 16 records. The position in the array chooses the file name,
// not the record's id.
const char* WritePlayerFiles(const CZNPlayerData* records16) {
  for (int32_t i = 0; i < 16; ++i) {
    char path[64];
    std::snprintf(path, sizeof path, "CurrentGame/player%d.xml", i);
    const CZNPlayerData& r = records16[i];
    if (const char* err = WriteFileReplacing(path, [&](CFile* f) { return r.WriteXml(f); })) return err;
  }
  return nullptr;
}
