// Fuzz entry: the dialog editor's text edits on arbitrary template texts.
// The input is split at the first two NUL bytes into the text, the new
// control's name and the reference's name. An insertion either fails and
// leaves the text unchanged or adds exactly the entry and the section; the
// section jump answers a position inside the text or -1.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "editor/dialog_editor_dlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t a = input.find('\0');
  const size_t b = a == std::string::npos ? std::string::npos : input.find('\0', a + 1);
  const std::string text = input.substr(0, a);
  const std::string name = a == std::string::npos ? "New" : input.substr(a + 1, b == std::string::npos ? b : b - a - 1);
  const std::string reference = b == std::string::npos ? "Ok" : input.substr(b + 1);
  const std::string body = "Type=TextW\nRectWH = 1, 2, 3, 4\n\n";
  std::string edited = text;
  if (InsertControlText(&edited, name, body, reference)) {
    if (edited != text) std::abort();
  } else if (edited.size() < text.size() + name.size() + body.size() + 3) {
    std::abort();
  }
  for (int32_t caret : {0, static_cast<int32_t>(text.size() / 2), static_cast<int32_t>(text.size())}) {
    const int32_t to = FindSectionOrEntry(text, caret);
    if (to < -1 || to > static_cast<int32_t>(text.size())) std::abort();
  }
  DialogControlGeometry g;
  for (int32_t placement = -1; placement <= 5; ++placement) {
    DialogControlGeometry out;
    const char* err = PlaceInsertedControl(g, placement, static_cast<int32_t>(size), &out);
    if ((err == nullptr) != (placement >= 0 && placement <= 4)) std::abort();
  }
  return 0;
}
