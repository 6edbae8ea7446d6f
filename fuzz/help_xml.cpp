// Fuzz entry: arbitrary bytes read as a help file. Every topic is then
// looked up by paths built from its own id and its parent's, and every
// entry's texts are touched, so a wrong link or pool offset shows up under
// the sanitizers.
#include <cstdint>
#include <cstring>
#include <string>

#include "game/hud/help_wnd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  HelpDocument doc;
  doc.Parse(reinterpret_cast<const char*>(data), size);
  size_t sum = 0;
  // Walks are bounded by the counts: a cycle would be a fault of the reader.
  for (int32_t t = 1; t <= doc.TopicCount(); ++t) {
    const HelpTopic* topic = doc.Topic(t);
    const std::string id = doc.Text(topic->id);
    sum += uint32_t(doc.FindTopic(0, id.c_str()));
    sum += uint32_t(doc.FindTopic(topic->parent, ("/" + id).c_str()));
    if (const HelpTopic* parent = doc.Topic(topic->parent))
      sum += uint32_t(doc.FindTopic(0, (std::string(doc.Text(parent->id)) + "/" + id).c_str()));
    int32_t steps = 0;
    for (int32_t e = topic->firstEntry; e && steps <= doc.EntryCount(); e = doc.Entry(e)->next, ++steps) {
      const HelpEntry* entry = doc.Entry(e);
      sum += std::strlen(doc.Text(entry->text)) + std::strlen(doc.Text(entry->link)) +
             std::strlen(doc.Text(entry->picture));
    }
    if (steps > doc.EntryCount()) __builtin_trap();
  }
  const std::string text = NormaliseHelpText(reinterpret_cast<const char*>(data), size);
  sum += text.size();
  return sum == 0xFFFFFFFF;
}
