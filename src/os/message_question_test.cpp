/*
 * Asks headless questions with answers queued in advance, then checks the answer returned, the
 * texts the observer saw and the number of answers left over. The queue and the observer belong to
 * the whole process, so the fixture resets them both before and after a test.
 */
#include "os/message_question.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_messageQuestionSeen;
// Building a string from a null caption would be invalid; MessageBox passes "" in place of null,
// so two null texts arrive here as "|".
void Seen(const char* caption, const char* text, void*) { g_messageQuestionSeen.push_back(std::string(caption) + "|" + text); }

class HeadlessQuestions : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DM_HEADLESS", "1", 1);
    os::ClearMessageBoxAnswers();
    g_messageQuestionSeen.clear();
    os::SetMessageBoxObserver(Seen, nullptr);
  }
  void TearDown() override {
    os::SetMessageBoxObserver(nullptr, nullptr);
    os::ClearMessageBoxAnswers();
  }
};

using os::MessageAnswer;
using os::MessageButtons;

// Queued answers are taken in order; one the box cannot give becomes the
// box's safe answer; an empty queue gives it too.
TEST_F(HeadlessQuestions, AnswersComeFromTheQueueInOrder) {
  struct Case {
    MessageButtons buttons;
    // When false, the queue column is not used and its Ok is only a filler.
    bool queued;
    MessageAnswer queue, expected;
  } cases[] = {
      {MessageButtons::YesNoCancel, true, MessageAnswer::Yes, MessageAnswer::Yes},
      {MessageButtons::YesNoCancel, true, MessageAnswer::No, MessageAnswer::No},
      {MessageButtons::YesNoCancel, true, MessageAnswer::Cancel, MessageAnswer::Cancel},
      {MessageButtons::YesNoCancel, true, MessageAnswer::Ok, MessageAnswer::Cancel},
      {MessageButtons::YesNoCancel, false, MessageAnswer::Ok, MessageAnswer::Cancel},
      {MessageButtons::YesNo, true, MessageAnswer::Yes, MessageAnswer::Yes},
      {MessageButtons::YesNo, true, MessageAnswer::Cancel, MessageAnswer::No},
      {MessageButtons::YesNo, false, MessageAnswer::Ok, MessageAnswer::No},
      {MessageButtons::Ok, true, MessageAnswer::Yes, MessageAnswer::Ok},
      {MessageButtons::Ok, false, MessageAnswer::Ok, MessageAnswer::Ok},
  };
  int i = 0;
  for (const Case& c : cases) {
    // The box takes the answer at once, so the queue is empty again before the next row. The rows
    // with nothing queued depend on that.
    if (c.queued) os::QueueMessageBoxAnswer(c.queue);
    EXPECT_EQ(os::MessageBox("cap", "text", c.buttons), c.expected) << "case " << i;
    ++i;
  }
  // One call for each of the ten rows, whether or not an answer was queued.
  EXPECT_EQ(g_messageQuestionSeen.size(), 10u);
  EXPECT_EQ(g_messageQuestionSeen[0], "cap|text");
  // Two queued, one box: one left over.
  os::QueueMessageBoxAnswer(MessageAnswer::No);
  os::QueueMessageBoxAnswer(MessageAnswer::Yes);
  // No was queued first and is taken here; Yes stays behind and is the 1 counted below.
  EXPECT_EQ(os::MessageBox(nullptr, nullptr, MessageButtons::YesNoCancel), MessageAnswer::No);
  EXPECT_EQ(g_messageQuestionSeen.back(), "|");
  EXPECT_EQ(os::ClearMessageBoxAnswers(), 1);
}

}  // namespace
