/*
 * Routes records by target kind: a window's go to its OnMessage, other kinds to the base heap.
 */
#include "gfx/message_queue.h"

#include "gfx/window.h"

CMessageQueue::~CMessageQueue() { Clear(); }

int32_t CMessageQueue::Dispatch(HeapMessage* msg) {
  if (!msg) return 0;
  if (msg->target.kind != kMsgAddrWindow) return CMessageHeap::Dispatch(msg);
  CWindow* window = reinterpret_cast<CWindow*>(msg->target.ptr);
  return window ? window->OnMessage(msg) : 0;
}
