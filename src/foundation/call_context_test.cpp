/*
 * Checks the trace's text, growth and scopes, with allocations that work and with ones made to
 * fail. Traces register globally, so a test that expects its own trace, or none, relies on the
 * traces of earlier tests being destroyed. The allocator's failure switch is shared too and is set
 * back to 0 right after the call under test.
 */
#include "foundation/call_context.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/mem_allocator.h"

TEST(CallContext, ScopesAppendAndCutBack) {
  CCallTrace trace(65536);
  ASSERT_EQ(GetCallTrace(), &trace);
  EXPECT_STREQ(CallContextText(), "BrkMain ");
  EXPECT_EQ(trace.GetLength(), 8u);
  {
    CallContextScope map("Map.Load");
    EXPECT_STREQ(trace.GetText(), "BrkMain  :: Map.Load ");
    {
      CallContextScope entity("Entity.Load");
      EXPECT_STREQ(trace.GetText(), "BrkMain  :: Map.Load  :: Entity.Load ");
    }
    EXPECT_STREQ(trace.GetText(), "BrkMain  :: Map.Load ");
    // Printed while only the map scope is open, so that scope's exit removes this text along with
    // its label.
    EXPECT_EQ(trace.Printf("%s #%d/%x", "file", 3, 255), nullptr);
    EXPECT_STREQ(trace.GetText(), "BrkMain  :: Map.Load file #3/000000FF");
  }
  EXPECT_STREQ(trace.GetText(), "BrkMain ");
}

TEST(CallContext, GrowsByDoublingUntilItFits) {
  CCallTrace trace(16);
  std::string piece(100, 'p');
  EXPECT_EQ(trace.Append(piece.c_str()), nullptr);  // 8 + 100 + 1 needs 128
  EXPECT_EQ(trace.GetCapacity(), 128u);
  EXPECT_EQ(std::string(trace.GetText()), "BrkMain " + piece);
  EXPECT_EQ(trace.Append(nullptr), nullptr);
  EXPECT_EQ(trace.GetLength(), 108u);
}

TEST(CallContext, FailedGrowthAppendsNothing) {
  CCallTrace trace(16);
  // The text needs 8 + 33 + 1 = 42 bytes, so the failure hits the growth from 16 to 64.
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(trace.Append("a text too long for sixteen bytes"), ERR_ALLOCFAIL);
  CMemAllocator::FailAllocation(0);
  EXPECT_STREQ(trace.GetText(), "BrkMain ");
  EXPECT_EQ(trace.GetCapacity(), 16u);
}

TEST(CallContext, FailedConstructionLeavesAnEmptyTrace) {
  // The text block is the constructor's first allocation, so m_text stays null.
  CMemAllocator::FailAllocation(1);
  CCallTrace trace(64);
  CMemAllocator::FailAllocation(0);
  EXPECT_STREQ(trace.GetText(), "");
  EXPECT_EQ(trace.Append("x"), ERR_ALLOCFAIL);
  CallContextScope scope("X");  // harmless
}

TEST(CallContext, WithoutTraceScopesDoNothing) {
  EXPECT_EQ(GetCallTrace(), nullptr);
  EXPECT_EQ(CallContextText(), nullptr);
  { CallContextScope scope("Nothing"); }
  auto* trace = new CCallTrace(64);
  CCallTrace second(64);  // the first trace stays the global one
  EXPECT_EQ(GetCallTrace(), trace);
  {
    CallContextScope scope("View");
    delete trace;  // the scope's exit must not touch the deleted trace
  }
  // The second trace is not promoted when the global one goes.
  EXPECT_EQ(GetCallTrace(), nullptr);
  EXPECT_STREQ(second.GetText(), "BrkMain ");
}
