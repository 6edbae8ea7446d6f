// The global AI's records and their persistence. The build is in zones.cpp,
// the queries in zone_queries.cpp.
#include "ai/global_ai.h"

#include "ai/squad_list.h"
#include "game/map/map.h"
#include "game/scriptapi/obj_list.h"
#include "persist/persist_stream.h"

CZNGlobalAI* g_globalAI = nullptr;

TGAIKA::TGAIKA() = default;
TGAIKA::~TGAIKA() = default;
TLSA::TLSA() : ships(new ObjList) { ships->owned = 1; }
TLSA::~TLSA() = default;

CZNGlobalAI::CZNGlobalAI() = default;
CZNGlobalAI::~CZNGlobalAI() = default;

namespace {

[[noreturn]] void GlobalAiInvalid() { throw CZNPersistException(ERR_INVALIDFORMAT); }

// Loads a 16-bit list of `count` entries, or saves `list`.
void PersistWordList(CZNPersistStream* s, std::vector<uint16_t>* list, uint32_t count, const char* tag) {
  if (s->IsLoading()) {
    s->CheckCount(count, 2);
    list->assign(count, 0);
  }
  for (uint16_t& v : *list) s->PersistWord(&v, tag);
}

}  // namespace

void CZNGlobalAI::Persist(CZNPersistStream* s) {
  const bool loading = s->IsLoading();
  {
    TPersistSection section(s, "GAIKAs");
    uint32_t count = static_cast<uint32_t>(GAIKAs.size());
    s->PersistDword(&count, "count");
    if (loading) {
      // A zone record takes at least 24 bytes.
      s->CheckCount(count, 24);
      if (count > 0x10000) GlobalAiInvalid();
      GAIKAs.clear();
      for (uint32_t i = 0; i < count; ++i) GAIKAs.emplace_back(new TGAIKA);
    }
    for (auto& record : GAIKAs) PersistGAIKA(s, record.get());
  }
  {
    TPersistSection section(s, "LSAs");
    uint32_t count = static_cast<uint32_t>(LSAs.size());
    s->PersistDword(&count, "count");
    if (loading) {
      s->CheckCount(count, 146);  // type, coverage, counts and 32 ship values
      if (count > 0x10000) GlobalAiInvalid();
      LSAs.clear();
      for (uint32_t i = 0; i < count; ++i) LSAs.emplace_back(new TLSA);
    }
    for (auto& record : LSAs) PersistLSA(s, record.get());
  }
  s->PersistWord(&slotresx, "slotresx");
  s->PersistWord(&slotresy, "slotresy");
  const uint32_t cells = static_cast<uint32_t>(slotresx) * slotresy;
  if (loading) {
    s->CheckCount(cells, 2);
    GAIKASlots.assign(cells, 0);
  }
  if (cells) {
    // The grid as little-endian 16-bit cells.
    std::vector<uint8_t> bytes(cells * 2);
    if (!loading) {
      for (uint32_t i = 0; i < cells; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(GAIKASlots[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(GAIKASlots[i] >> 8);
      }
    }
    s->PersistMemory(bytes.data(), cells * 2, "GAIKASlots");
    if (loading) {
      for (uint32_t i = 0; i < cells; ++i)
        GAIKASlots[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
  }
  {
    TPersistSection section(s, "MAIKAs");
    uint32_t count = static_cast<uint32_t>(MAIKAs.size());
    s->PersistDword(&count, "count");
    if (loading) {
      s->CheckCount(count, 6);
      MAIKAs.assign(count, TMAIKA{});
    }
    for (TMAIKA& m : MAIKAs) {
      s->PersistWord(&m.src, "src");
      s->PersistWord(&m.dst, "dst");
      s->PersistWord(&m.maika, "maika");
    }
  }
  {
    TPersistSection section(s, "setgaika");
    uint32_t count = static_cast<uint32_t>(setgaika.size());
    {
      TPersistXmlSection properties(s, "properties");
      s->PersistDword(&count, "count");
    }
    if (loading) {
      s->CheckCount(count, 4);
      setgaika.clear();
      for (uint32_t i = 0; i < count; ++i) {
        TPersistXmlSection object(s, "object");
        int32_t zone = 0;
        s->PersistInt(&zone, "gaikaset");
        setgaika.push_back(zone);
      }
    } else {
      for (int32_t& zone : setgaika) {
        TPersistXmlSection object(s, "object");
        s->PersistInt(&zone, "gaikaset");
      }
    }
  }
  if (loading) ValidateLoaded();
  PersistSquadLists(s);
}

void CZNGlobalAI::PersistGAIKA(CZNPersistStream* s, TGAIKA* g) {
  const bool loading = s->IsLoading();
  s->PersistWord(reinterpret_cast<uint16_t*>(&g->left), "left");
  s->PersistWord(reinterpret_cast<uint16_t*>(&g->top), "top");
  s->PersistWord(reinterpret_cast<uint16_t*>(&g->right), "right");
  s->PersistWord(reinterpret_cast<uint16_t*>(&g->bottom), "bottom");
  s->PersistPoint(&g->ptm, "ptm");
  s->PersistWord(&g->LSA, "LSA");
  s->PersistLong(&g->settlement, "settlement");
  if (loading && g->settlement < 0) g->settlement = -1;
  s->PersistWord(&g->coverage, "coverage");
  uint16_t adjcount = static_cast<uint16_t>(g->adj.size());
  s->PersistWord(&adjcount, "adjcount");
  PersistWordList(s, &g->adj, adjcount, "adj");
  uint32_t count = g->squads ? static_cast<uint32_t>(g->squads->size()) : 0;
  s->PersistDword(&count, "squads");
  if (loading) {
    g->squads.reset();
    s->CheckCount(count, 2);
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t ref = 0;
      s->PersistWord(&ref, "squad");
      if (!g->squads) g->squads.reset(new std::deque<uint32_t>);
      g->squads->push_back(ref);
    }
  } else if (g->squads) {
    for (uint32_t ref : *g->squads) {
      uint16_t word = static_cast<uint16_t>(ref);
      s->PersistWord(&word, "squad");
    }
  }
}

void CZNGlobalAI::PersistLSA(CZNPersistStream* s, TLSA* a) {
  const bool loading = s->IsLoading();
  s->PersistLong(&a->type, "type");
  s->PersistLong(&a->coverage, "coverage");
  uint16_t adjcount = static_cast<uint16_t>(a->adj.size());
  s->PersistWord(&adjcount, "adjcount");
  PersistWordList(s, &a->adj, adjcount, "adj");
  uint32_t dists = a->dists.empty() ? 0 : static_cast<uint32_t>(LSAs.size());
  s->PersistDword(&dists, "dists");
  if (loading) {
    PersistWordList(s, &a->dists, dists, "adj");
  } else {
    // A row is as long as the area list; a shorter one is padded as unreachable.
    for (uint32_t i = 0; i < dists; ++i) {
      uint16_t v = i < a->dists.size() ? a->dists[i] : 0xFFFF;
      s->PersistWord(&v, "adj");
    }
  }
  for (int32_t& v : a->shipneed) s->PersistLong(&v, "shipneed");
  for (int32_t& v : a->shipcount) s->PersistLong(&v, "shipcount");
  TPersistSection section(s, "ships");
  uint32_t count = static_cast<uint32_t>(a->ships->handles.size());
  {
    TPersistXmlSection properties(s, "properties");
    s->PersistDword(&count, "count");
  }
  if (loading) {
    s->CheckCount(count, 2);
    a->ships->handles.clear();
    for (uint32_t i = 0; i < count; ++i) {
      TPersistXmlSection object(s, "object");
      uint16_t h = 0xFFFF;
      s->PersistHandle(&h, "ship");
      a->ships->handles.push_back(h);
    }
  } else {
    for (uint16_t& h : a->ships->handles) {
      TPersistXmlSection object(s, "object");
      s->PersistHandle(&h, "ship");
    }
  }
}

// Every index a loaded record holds must name an existing record, and the
// grid must be the map's.
void CZNGlobalAI::ValidateLoaded() const {
  const uint32_t zones = GAIKACount();
  const uint32_t areas = LSACount();
  if (CZNMap* map = GetCurrentMap()) {
    const int32_t w = map->Width(), h = map->Height();
    if (w > 0 && h > 0 &&
        (slotresx != static_cast<uint32_t>(((w - 1) >> kGAIKASlotShift) + 1) ||
         slotresy != static_cast<uint32_t>(((h - 1) >> kGAIKASlotShift) + 1)))
      GlobalAiInvalid();
    if (setgaika.size() > map->settlements.size()) GlobalAiInvalid();
    for (const auto& g : GAIKAs)
      if (g->settlement >= static_cast<int32_t>(map->settlements.size())) GlobalAiInvalid();
  }
  for (uint16_t cell : GAIKASlots)
    if (cell >= zones) GlobalAiInvalid();
  for (const auto& g : GAIKAs) {
    if (g->LSA >= areas) GlobalAiInvalid();
    for (uint16_t z : g->adj)
      if (z >= zones) GlobalAiInvalid();
  }
  if (zones == 0 || areas == 0) GlobalAiInvalid();
  for (const auto& a : LSAs) {
    if (!a->dists.empty() && a->dists.size() != areas) GlobalAiInvalid();
    for (uint16_t l : a->adj)
      if (l >= areas) GlobalAiInvalid();
  }
  for (int32_t z : setgaika)
    if (z < 0 || static_cast<uint32_t>(z) >= zones) GlobalAiInvalid();
  for (const TMAIKA& m : MAIKAs)
    if (m.src >= zones || m.dst >= zones || m.maika >= zones) GlobalAiInvalid();
  if (MAIKAs.size() > kMaxMAIKAs) GlobalAiInvalid();
}

TGAIKA* CZNGlobalAI::GetGAIKA(uint32_t index) const {
  return index < GAIKAs.size() ? GAIKAs[index].get() : nullptr;
}

TLSA* CZNGlobalAI::GetLSA(uint32_t index) const { return index < LSAs.size() ? LSAs[index].get() : nullptr; }

uint16_t CZNGlobalAI::GetSlot(int32_t cx, int32_t cy) const {
  if (cx < 0 || cy < 0 || cx >= slotresx || cy >= slotresy) return 0;
  return GAIKASlots[static_cast<uint32_t>(cy) * slotresx + cx];
}
