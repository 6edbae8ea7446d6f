/*
 * Hands the class registry a numbered factory for each AI record class, each making a
 * default-constructed object on the heap.
 */
#include "ai/ai_records.h"

#include "ai/ai_helper.h"
#include "ai/ai_kinds.h"
#include "ai/army.h"
#include "ai/squad.h"
#include "persist/class_registry.h"

namespace {

template <class T>
CZNPersistent* MakeForLoading() {
  return new T;
}

}  // namespace

void RegisterAIRecordClasses() {
  // Without a registry the two resets below are skipped as well.
  if (!g_classRegistry) return;
  g_classRegistry->Register(61, CZNArmy::s_className, MakeForLoading<CZNArmy>);
  g_classRegistry->Register(63, TZNSquad::s_className, MakeForLoading<TZNSquad>);
  g_classRegistry->Register(67, CZNAIHelper::s_className, MakeForLoading<CZNAIHelper>);
  ResetCivilClasses();
  ResetKindClasses();
}
