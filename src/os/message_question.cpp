/*
 * Asks a question in a modal box, or answers it from a queue when the run is headless. MessageBox
 * replaces null texts with empty ones, tells the observer, then hands over to Headless or Shown.
 * Both fall back to the answer that closing the box stands for: Cancel, No or Ok, depending on the
 * buttons. The queue and the observer are shared by all calls and have no lock.
 */
#include "os/message_question.h"

#include <SDL.h>

#include <cstdio>
#include <deque>

#include "os/display.h"

namespace os {

namespace {

// Oldest answer at the front. An answer left over goes to the next headless box, whoever asks it,
// unless the queue is cleared.
std::deque<MessageAnswer> g_answers;
MessageBoxObserver g_observer = nullptr;
void* g_observerUser = nullptr;

const char* AnswerName(MessageAnswer a) {
  switch (a) {
    case MessageAnswer::Ok: return "ok";
    case MessageAnswer::Yes: return "yes";
    case MessageAnswer::No: return "no";
    case MessageAnswer::Cancel: return "cancel";
  }
  // Reached only with a value outside the enum, as the switch covers all four names.
  return "cancel";
}

// An answer the box cannot give becomes what closing the box gives (the
// safe answer: nothing is saved or replaced by a mismatched queue).
MessageAnswer Fit(MessageAnswer a, MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok: return MessageAnswer::Ok;
    case MessageButtons::YesNo:
      return a == MessageAnswer::Yes || a == MessageAnswer::No ? a : MessageAnswer::No;
    case MessageButtons::YesNoCancel:
      return a == MessageAnswer::Ok ? MessageAnswer::Cancel : a;
  }
  return a;
}

// Each box uses up one queued answer even when Fit has to change it: a queued Ok on a YesNoCancel
// box is removed and comes back as Cancel.
MessageAnswer Headless(MessageButtons buttons) {
  if (g_answers.empty()) {
    const MessageAnswer a = buttons == MessageButtons::YesNoCancel ? MessageAnswer::Cancel
                            : buttons == MessageButtons::YesNo     ? MessageAnswer::No
                                                                   : MessageAnswer::Ok;
    std::fprintf(stderr, "MessageBox answered %s: no answer was queued\n", AnswerName(a));
    std::fflush(stderr);
    return a;
  }
  const MessageAnswer a = g_answers.front();
  g_answers.pop_front();
  return Fit(a, buttons);
}

MessageAnswer Shown(const char* caption, const char* text, MessageButtons buttons) {
  // Three slots fit the largest box, YesNoCancel. add does not check the bound, so a fourth button
  // needs a larger array.
  SDL_MessageBoxButtonData data[3];
  int count = 0;
  auto add = [&](MessageAnswer a, const char* label, uint32_t flags) {
    data[count].flags = flags;
    // The answer's own value serves as the button id, which lets the id SDL reports be cast
    // straight back at the end.
    data[count].buttonid = static_cast<int>(a);
    data[count].text = label;
    ++count;
  };
  const MessageAnswer escape = buttons == MessageButtons::YesNoCancel ? MessageAnswer::Cancel
                               : buttons == MessageButtons::YesNo     ? MessageAnswer::No
                                                                      : MessageAnswer::Ok;
  if (buttons == MessageButtons::Ok) {
    add(MessageAnswer::Ok, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
  } else {
    add(MessageAnswer::Yes, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
    // Escape belongs to one button per box: No takes it only when there is no Cancel button.
    add(MessageAnswer::No, "No", buttons == MessageButtons::YesNo ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0);
    if (buttons == MessageButtons::YesNoCancel)
      add(MessageAnswer::Cancel, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
  }
  SDL_MessageBoxData box = {};
  box.flags = SDL_MESSAGEBOX_INFORMATION;
  box.title = caption;
  box.message = text;
  box.numbuttons = count;
  box.buttons = data;
  int hit = -1;
  if (SDL_ShowMessageBox(&box, &hit) != 0) {
    std::fprintf(stderr, "MessageBox [%s] %s\n(the desktop could not ask this question: %s)\n", caption, text,
                 SDL_GetError());
    return escape;
  }
  // SDL reports -1 when the box is closed without a button being chosen.
  return hit < 0 ? escape : static_cast<MessageAnswer>(hit);
}

}  // namespace

MessageAnswer MessageBox(const char* caption, const char* text, MessageButtons buttons) {
  const char* c = caption ? caption : "";
  const char* t = text ? text : "";
  if (g_observer) g_observer(c, t, g_observerUser);
  return HeadlessChosen() ? Headless(buttons) : Shown(c, t, buttons);
}

void QueueMessageBoxAnswer(MessageAnswer answer) { g_answers.push_back(answer); }

int32_t ClearMessageBoxAnswers() {
  const int32_t left = static_cast<int32_t>(g_answers.size());
  g_answers.clear();
  return left;
}

// The user pointer is only stored and passed back, so it must stay valid until the observer is
// replaced.
void SetMessageBoxObserver(MessageBoxObserver observer, void* user) {
  g_observer = observer;
  g_observerUser = user;
}

}  // namespace os
