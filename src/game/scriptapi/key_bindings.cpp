// Developer key bindings and watch scripts (see key_bindings.h).
#include "game/scriptapi/key_bindings.h"

#include <cstdlib>
#include <cstring>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/object.h"
#include "foundation/xml_handler.h"
#include "foundation/xml_reader.h"
#include "game/map/map.h"
#include "game/scriptapi/debug_commands.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_multiplayer.h"
#include "game/map/game_paths.h"
#include "script/bytecode.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"

namespace {

// The map is built on the first call and lives until the program ends. The reader, the lookup, the
// accessor and the clearing all go through this one instance.
std::map<uint16_t, std::string>& Bindings() {
  static std::map<uint16_t, std::string> bindings;
  return bindings;
}

// The loop stops at the end of the shorter name, so the last comparison is true only when both
// ended together: "key" against "keys" leaves 0 against 's' and fails. The casts keep bytes above
// 127 from reaching tolower as negative values.
bool KeySameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// The element's script text: the "file" attribute's content when given and
// not empty, else "script". False when the file leaves the game folders or
// cannot be read.
bool ScriptTextOf(XmlElement* element, std::string* out) {
  const char* file = element->FindAttribute("file");
  if (file && file[0]) {
    if (CheckGamePath(file)) return false;
    const char* error = nullptr;
    uint32_t size = 0;
    char* text = FileReadAll(file, &error, &size);
    if (!text) return false;
    // The text is taken by its size, so no terminating zero is needed. The buffer is released here
    // because the string holds its own copy.
    out->assign(text, size);
    CMemAllocator::Get()->Free(text);
    return true;
  }
  // With neither attribute the text is empty and the call still succeeds. A key bound this way
  // replaces its earlier text, and RunKeyBoundScript then treats it as unbound.
  const char* script = element->FindAttribute("script");
  *out = script ? script : "";
  return true;
}

class KeyBindingReader : public CXmlHandler {
 public:
  // The root is skipped because it has no parent, which is why its name doesn't matter. Nothing
  // checks the depth, so key and watch elements nested deeper are read as well.
  int32_t OnElementStart(CXmlReader*, XmlElement* element) override {
    // The reader cannot be stopped: after a failed watch the rest of the
    // document is passed over.
    if (m_error || !element->parent) return 0;
    if (KeySameNoCase(element->name, "key")) {
      const char* id = element->FindAttribute("id");
      const int32_t code = KeyBindingCode(id);
      std::string text;
      // An unknown key name or an unreadable file leaves an earlier binding of that key untouched
      // and does not end the reading, unlike a failed watch.
      if (code >= 0 && ScriptTextOf(element, &text)) Bindings()[static_cast<uint16_t>(code)] = text;
    } else if (KeySameNoCase(element->name, "watch")) {
      if (!ReadWatch(element)) m_error = ERR_UNKNOWN;
    }
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }
  const char* m_error = nullptr;

 private:
  static bool ReadWatch(XmlElement* element) {
    const char* cls = element->FindAttribute("class");
    const char* slotText = element->FindAttribute("slot");
    int32_t slot = -1;
    // XmlParseInt returns an error when it fails, so a true result here means the slot text is not
    // a number.
    if (!slotText || XmlParseInt(slotText, &slot)) return false;
    if (slot < 0 || slot > 3 || !cls || !g_scRegistry) return false;
    CZNScriptClass* target = g_scRegistry->FindClass(cls);
    if (!target) return false;
    std::string text;
    if (!ScriptTextOf(element, &text)) return false;
    uint32_t size = 0;
    // Compiling is the last step that can fail, after slot, class and text have been checked, so
    // no refused watch leaves a compiled block behind.
    uint8_t* block = CompileScriptText(text.c_str(), "str OUT, Obj this", &size);
    if (!block) return false;
    target->SetWatchScript(static_cast<uint32_t>(slot), block);
    return true;
  }
};

}  // namespace

// Null is accepted because an element without an "id" attribute passes it straight in. The fixed
// names are tried before the function keys, and "F" alone matches neither.
int32_t KeyBindingCode(const char* name) {
  if (!name) return -1;
  struct Named {
    const char* name;
    int32_t code;
  };
  static const Named kKeys[] = {
      {"Pause", 0x13}, {"Add", 0x6B}, {"Sub", 0x6D}, {"Mul", 0x6A}, {"Del", 0x2E},
      {"Ins", 0x2D},   {"D", 0x44},   {"Backspace", 0x08}, {"Tab", 0x09},
  };
  for (const Named& k : kKeys)
    if (std::strcmp(k.name, name) == 0) return k.code;
  // "F1" .. "F12".
  if (name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
    // One digit is taken as it is, two only for 10 to 12, and anything else gives 0, which the
    // range check refuses. "F5" gives 5 and the code 0x74, "F12" gives 10 + 2 and 0x7B, while
    // "F13" ends in -1.
    const int32_t n = name[2] == 0 ? name[1] - '0'
                      : (name[1] == '1' && name[2] >= '0' && name[2] <= '2' && name[3] == 0) ? 10 + name[2] - '0'
                                                                                              : 0;
    if (n >= 1 && n <= 12) return 0x70 + n - 1;
  }
  return -1;
}

// A reader error is returned first and is not logged here; a failed watch is logged with the file
// name.
const char* LoadKeyBindings(const char* fileName) {
  KeyBindingReader handler;
  CXmlReader reader(&handler, CMemAllocator::Get());
  const char* err = reader.LoadFile(fileName, 2048);
  if (err) return err;
  if (handler.m_error) GetLog()->Write("%s: %s\n", fileName, handler.m_error);
  return handler.m_error;
}

const std::map<uint16_t, std::string>& GetKeyBindings() { return Bindings(); }

void ClearKeyBindings() { Bindings().clear(); }

bool DebugScriptsAllowed() { return !MultiplayerHasPeers(); }

// An unbound key, an empty text and a multiplayer game with peers all return null, the same as
// success, so the caller cannot tell them from a script that ran.
const char* RunKeyBoundScript(uint16_t key) {
  auto found = Bindings().find(key);
  if (found == Bindings().end() || found->second.empty()) return nullptr;
  if (!DebugScriptsAllowed()) return nullptr;
  const std::string text = found->second;
  // As a typed line: a bare function name is a call.
  const std::string script = PromptText(text.c_str());
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(script.c_str(), "void", &size);
  if (!block) {
    DebugPrintf("error in key-bound script: '%s'", text.c_str());
    return ERR_UNKNOWN;
  }
  ScriptCodeHeader header;
  CZNMap* map = GetCurrentMap();
  // Only latent code with a readable header and a current map goes to the script slot; everything
  // else takes the direct run below.
  if (map && ReadScriptHeader(block, &header) && header.latent) {
    // Slots count from 0, so slot 8 needs room for at least 9 scripts: a maximum of 8 is raised to
    // 9, a larger one stays.
    if (map->GetMaxScripts() <= kMapDebugScriptSlot) map->SetMaxScripts(kMapDebugScriptSlot + 1);
    // A second press replaces the script still running there.
    if (map->IsScriptRunning(kMapDebugScriptSlot)) map->StopScript(kMapDebugScriptSlot, false, true);
    return map->StartScriptCode(kMapDebugScriptSlot, block, true, 0, 100, nullptr, 0);
  }
  ScriptRunResult result;
  // Values the script leaves in the result are ignored; only the error name goes back, after the
  // block has been freed.
  const char* err = RunScriptForResults(block, {}, &result);
  FreeCompiledScript(block);
  return err;
}
