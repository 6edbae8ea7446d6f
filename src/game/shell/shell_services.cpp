#include "game/shell/shell_services.h"

#include "foundation/log.h"
#include "os/message_box.h"

ShellHooks& GetShellHooks() {
  static ShellHooks hooks;
  return hooks;
}

void ShellShowMessageBox(const char* caption, const char* text, uint32_t) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s: %s", caption ? caption : "", text ? text : "");
  os::ShowMessageBox(caption, text, os::MessageBoxKind::Error);
}
