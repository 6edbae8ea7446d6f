/*
 * Turns an XML entity file into a weighted list of sound files and later draws one of them.
 * EntityXmlHandler gathers the attributes and file records in a fixed array while the reader runs;
 * xmlRead then takes the entity over, names it after the path and gives it a heap array of its
 * own. SetFiles fills that array and completes the weights, so PickSoundFile can draw against a
 * total of at least 100. PickSoundFile also stores its choice in the entity, so one pick can
 * influence the next from the same entity.
 */
#include "sound/sound_entity.h"

#include <string>

#include "foundation/call_context.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/random.h"
#include "foundation/xml_handler.h"
#include "foundation/xml_reader.h"
#include "sound/sound_manager.h"

DM_DEFINE_CLASS(CZNSoundEntity)

namespace {

// dst must hold kTextSize bytes. SoundEntityFile::name states its 200 separately, so the two sizes
// must change together.
void CopyCut(char* dst, const std::string& text) {
  StrNCopy(dst, text.c_str(), CZNSoundEntity::kTextSize - 1);
  dst[CZNSoundEntity::kTextSize - 1] = 0;
}

// The attribute's value unescaped, or empty.
std::string Attribute(const XmlElement* element, const char* name) {
  const char* value = element->FindAttribute(name);
  return value ? XmlUnescape(value) : std::string();
}

// The base name of a path: without folders and without the extension.
void BaseName(const char* path, char* out) {
  const char* start = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') start = p + 1;
  }
  std::string name(start);
  // Only the last dot is cut: "a.b.xml" becomes "a.b".
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  CopyCut(out, name);
}

}  // namespace

// Collects the first entity of a file and its sounds.
class EntityXmlHandler : public CXmlHandler {
 public:
  explicit EntityXmlHandler(const char* path) : m_path(path) {}
  // Deletes the entity only if TakeEntity has not handed it over, which covers a parse error after
  // the entity was begun.
  ~EntityXmlHandler() { delete m_entity; }

  int32_t OnElementStart(CXmlReader*, XmlElement* element) override {
    if (StrICompare(element->name, "entity") == 0) {
      if (m_entity) {
        m_ignoring = true;  // a later entity and its sounds are not read
      } else {
        StartEntity(element);
      }
    } else if (StrICompare(element->name, "sound") == 0 && m_entity && !m_ignoring) {
      AddSound(element);
    }
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

  CZNSoundEntity* TakeEntity() {
    CZNSoundEntity* entity = m_entity;
    m_entity = nullptr;
    return entity;
  }
  const SoundEntityFile* Files() const { return m_files; }
  uint16_t FileCount() const { return m_count; }

 private:
  void StartEntity(const XmlElement* element) {
    m_entity = new CZNSoundEntity();
    CopyCut(m_entity->m_description, Attribute(element, "description"));
    // A missing attribute arrives as empty text, not null; it matches no name, so the priority
    // becomes 0xFFFF and the type 0.
    m_entity->m_priority = CZNSoundManager::ParsePriority(Attribute(element, "priority").c_str());
    m_entity->m_type = CZNSoundManager::ParseType(Attribute(element, "type").c_str());
  }

  void AddSound(const XmlElement* element) {
    const char* file = element->FindAttribute("file");
    if (!file) return;
    if (m_count >= CZNSoundEntity::kMaxSounds) {
      GetLog()->Error("Sound entity %s: more than %u sounds, \"%s\" skipped", m_path,
                      uint32_t(CZNSoundEntity::kMaxSounds), file);
      return;
    }
    SoundEntityFile& record = m_files[m_count++];
    CopyCut(record.name, XmlUnescape(file));
    const std::string frequency = Attribute(element, "frequency");
    // A missing frequency gives 0, and SetFiles reads 0 as "no weight given", so an explicit
    // frequency="0" also receives a share.
    record.weight = static_cast<uint16_t>(CZNSoundManager::ParseDecimal(frequency.c_str()));
  }

  const char* m_path;
  CZNSoundEntity* m_entity = nullptr;
  bool m_ignoring = false;
  SoundEntityFile m_files[CZNSoundEntity::kMaxSounds];
  uint16_t m_count = 0;
};

CZNSoundEntity::CZNSoundEntity() {
  m_name[0] = 0;
  m_description[0] = 0;
}

CZNSoundEntity::~CZNSoundEntity() { CMemAllocator::Get()->Free(m_files); }

const SoundEntityFile* CZNSoundEntity::GetFile(uint16_t index) const {
  return index < m_fileCount ? &m_files[index] : nullptr;
}

const char* CZNSoundEntity::xmlRead(const char* path, CZNSoundEntity** out) {
  CallContextScope scope("CZNSoundEntity::xmlRead");
  *out = nullptr;
  EntityXmlHandler handler(path);
  const char* err;
  {
    CXmlReader reader(&handler, CMemAllocator::Get());
    err = reader.LoadFile(path, 2048);
  }
  if (err) return err;
  CZNSoundEntity* entity = handler.TakeEntity();
  if (!entity) return ERR_NOTFOUND;
  BaseName(path, entity->m_name);
  // One record more than the files, for the silence that may be added.
  const uint32_t bytes = (uint32_t(handler.FileCount()) + 1) * sizeof(SoundEntityFile);
  entity->m_files = static_cast<SoundEntityFile*>(CMemAllocator::Get()->Alloc(bytes));
  if (!entity->m_files) {
    // After TakeEntity the handler no longer owns the entity, so this path has to delete it.
    delete entity;
    return ERR_ALLOCFAIL;
  }
  // The records live inside the handler and end with it; SetFiles copies them.
  entity->SetFiles(handler.Files(), handler.FileCount());
  *out = entity;
  return nullptr;
}

// m_files must have room for count + 1 records. Weights 50, 0, 0, 0 give a share of 50 / 3 = 16
// and a total of 98, so a silence record of 2 follows.
void CZNSoundEntity::SetFiles(const SoundEntityFile* files, uint16_t count) {
  int32_t sum = 0;
  uint16_t zeros = 0;
  for (uint16_t i = 0; i < count; ++i) {
    m_files[i] = files[i];
    sum += files[i].weight;
    zeros += files[i].weight == 0 ? 1 : 0;
  }
  int32_t total = sum;
  // With a sum of 100 or more nothing is left to share, and files without a weight keep 0, which
  // the draw itself never hits.
  if (zeros > 0 && sum <= 99) {
    const int32_t share = (100 - sum) / zeros;
    for (uint16_t i = 0; i < count; ++i) {
      if (m_files[i].weight == 0) m_files[i].weight = static_cast<uint16_t>(share);
    }
    total = sum + zeros * share;
  }
  m_fileCount = count;
  // An entity without files ends up with one silence record of weight 100.
  if (total <= 99) {
    SoundEntityFile& silence = m_files[m_fileCount++];
    silence.name[0] = 0;
    silence.weight = static_cast<uint16_t>(100 - total);
  }
}

const SoundEntityFile* CZNSoundEntity::PickSoundFile(CRandom& random) {
  CallContextScope scope("CZNSoundEntity::PickSoundFile");
  if (m_fileCount == 0) return nullptr;
  // A single record needs no draw, so the generator does not advance.
  if (m_fileCount == 1) return m_files[0].name[0] ? &m_files[0] : nullptr;
  const int32_t r = random.Next() % 100;
  int32_t running = 0;
  int32_t chosen = -1;
  for (uint16_t i = 0; i < m_fileCount && chosen < 0; ++i) {
    running += m_files[i].weight;
    // Weights 60 and 40 give the first record draws 0 to 59 and the second 60 to 99. When the
    // weights add up to more than 100, the later records lose: of 80 and 80 the second keeps only
    // 20 draws.
    if (running > r) chosen = i;
  }
  if (chosen < 0) return nullptr;
  // With two records this rule would force strict alternation whatever their weights. Silence
  // counts as a record here, and the step wraps: 2 of 3 moves on to 0.
  if (m_fileCount >= 3) {
    if (chosen == m_lastPick) chosen = (chosen + 1) % m_fileCount;
    m_lastPick = static_cast<int16_t>(chosen);
  }
  return m_files[chosen].name[0] ? &m_files[chosen] : nullptr;
}
