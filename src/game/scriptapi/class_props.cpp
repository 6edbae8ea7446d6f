// The accessors of map/class_props.h, for the folders below the script API.
#include "game/map/class_props.h"

#include "game/scriptapi/script_class.h"

// The accessors here dereference the class pointer unchecked, so callers must pass a real class,
// never null.
const std::string& ScriptClassId(const CZNScriptClass* scriptClass) { return scriptClass->GetId(); }

int32_t ScriptClassInt(const CZNScriptClass* scriptClass, ClassIntProp prop) { return scriptClass->GetInt(prop); }

// Only `other` is passed on as it comes; `scriptClass` is the one dereferenced here.
bool ScriptClassDerivesFrom(const CZNScriptClass* scriptClass, const CZNScriptClass* other) {
  return scriptClass->DerivesFrom(other);
}

const std::string& ScriptClassText(const CZNScriptClass* scriptClass, ClassTextProp prop) {
  return scriptClass->GetText(prop);
}
