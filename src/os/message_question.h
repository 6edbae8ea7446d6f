// Questions asked in the platform's own message box (the editor's yes / no
// / cancel questions).
//
// With a screen the box is SDL's dialog with one button per answer. Headless
// (DM_HEADLESS=1) nobody can answer, so answers come from a queue that tests
// and tools fill in advance: each box takes the oldest; with the queue empty
// the box answers Cancel (or Ok for a box without Cancel) and says so on the
// standard error stream. Main thread only.
#pragma once

#include <cstdint>

namespace os {

enum class MessageButtons : uint8_t { Ok, YesNo, YesNoCancel };
enum class MessageAnswer : uint8_t { Ok, Yes, No, Cancel };

// Shows the question and waits for its answer. Texts are UTF-8.
MessageAnswer MessageBox(const char* caption, const char* text, MessageButtons buttons);

// Queues the answer of a later headless box.
void QueueMessageBoxAnswer(MessageAnswer answer);
// Empties the queue; answers how many were left unused.
int32_t ClearMessageBoxAnswers();

// Called with every question before it is answered (tools print them);
// null for none.
typedef void (*MessageBoxObserver)(const char* caption, const char* text, void* user);
void SetMessageBoxObserver(MessageBoxObserver observer, void* user);

}  // namespace os
