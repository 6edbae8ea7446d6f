#include "game/shell/setup_records.h"

#include "persist/persist_stream.h"

void TZNRandomMapSettings::Persist(CZNPersistStream* s) {
  TPersistSection section(s, "rmsettings");
  s->PersistString(&templ, "template");
  s->PersistInt(&seed, "seed");
}

bool TZNRandomMapSettings::operator==(const TZNRandomMapSettings& o) const {
  return templ == o.templ && seed == o.seed;
}
