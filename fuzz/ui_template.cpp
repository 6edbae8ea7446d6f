// Fuzz entry point for UI templates: arbitrary text is loaded as a template
// ("[t]" is the root, "[t Params]" the parameters, "[t Objects]" the object
// list) with the basic control type registry into a dialog on a headless
// desktop, which is then created, resized and destroyed. Any result is an
// error name or success; never a crash, a hang or a leak.
#include <cstdint>
#include <string>

#include "foundation/file.h"
#include "foundation/hash_ini.h"
#include "gfx/desktop.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"
#include "ui/template_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CUIHeadlessHost* host = new CUIHeadlessHost(320, 240);
  std::string text(reinterpret_cast<const char*>(data), size);
  CHashIni ini(32, 256, nullptr, false);
  CBufFile file(text.data(), int32_t(text.size()));
  if (ini.LoadFromFile(&file)) return 0;
  auto* dialog = new CUITemplateDlg(host->Desktop());
  CUITemplateReader reader;
  reader.Init(&ini, "t Params", "t");
  UICreateControls(dialog, &reader, nullptr, g_uiBasicControlTypes);
  reader.Release();
  dialog->OnCreate();
  const TShortRect r = dialog->Rect();
  dialog->SetRect({r.left, r.top, int16_t(r.right + 17), int16_t(r.bottom + 9)}, true, true);
  dialog->OnResized();
  delete dialog;
  host->Flush();
  return 0;
}
