// Sacrifice sites: map objects at which druids give up health for a magic
// effect that the site's script class performs.
//
// Scripts attach druids for a while (Sacrifice::AddDruid), then consume
// health from them, spread fairly so that the extra unit of a remainder
// moves round the druids from one consumption to the next, and can strike
// every living unit in the site's range with a damaging mist. The site keeps
// the druid list in step with each druid's own site field.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/script_obj.h"

class CZNDruid;
class ScriptHost;

class CZNSacrifice : public CZNScriptObj {
  DM_DECLARE_CLASS(CZNSacrifice, CZNScriptObj)

 public:
  struct Entry {
    uint16_t druid = 0xFFFF;
    uint32_t until = 0;  // game time (ms) until which the druid stays
  };

  // Without "SacrificeThroughput" in [GamePlay]: health per second.
  static constexpr int32_t kDefaultThroughput = 10;

  // The loading form.
  CZNSacrifice() = default;
  // Throughput from the game constants.
  explicit CZNSacrifice(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // Clears the mist marks naming the site and the site field of every
  // attached druid.
  ~CZNSacrifice() override;

  // Takes the druid from any other site and attaches it until `until`
  // (an attached druid gets the new time). True.
  bool AddDruid(CZNDruid* druid, uint32_t until);
  void RemoveDruid(CZNDruid* druid);
  // Drops entries whose druid is gone, no longer serves this site, is at
  // or below a tenth of its maximum health, or whose time is before now;
  // then empty reflects the list.
  void Prune(uint32_t now);
  // Takes up to `amount` health, each druid giving at most
  // throughput * duration / 1000; the health taken.
  int32_t Consume(int32_t amount, int32_t duration);
  // Damages every living unit in range not struck by another site's mist
  // within the last 500 ms.
  void MistAction(int32_t damage);
  // The current time of the site's thread manager.
  uint32_t Now() const;

  // The scripted-object part, then PersistSections.
  void Persist(CZNPersistStream* stream) override;
  // The site's own sections: "Sacrifice" ("consumecount", "empty",
  // "throughput") and "Units" ("count", then per entry "UnitTime" with
  // "unit" and "time"). Loading appends the entries read; a negative count
  // or one beyond the stream's remaining bytes is "INVALIDFORMAT".
  void PersistSections(CZNPersistStream* stream);
  std::string DumpText() const override;
  CZNMapObj* Clone() override;

  const std::vector<Entry>& GetDruids() const { return m_druids; }
  int32_t consumecount = 0;
  int32_t throughput = kDefaultThroughput;
  int32_t empty = 0;

 private:
  std::vector<Entry> m_druids;
};

// Health each druid gives: shares[i] for druid i of `capacities` (list
// order), for R = amount, after `count` earlier consumptions. Returns the
// health not given (R at the end).
int32_t SplitSacrifice(const std::vector<int32_t>& capacities, int32_t amount, int32_t consumecount,
                       std::vector<int32_t>* shares);

// Class id 78 and the native class "CZNSacrifice".
void RegisterSacrificeClasses();
// The seven `Sacrifice::` functions.
int32_t RegisterSacrificeFunctions(ScriptHost* host);
