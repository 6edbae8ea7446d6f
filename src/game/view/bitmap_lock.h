// Keeps a bitmap's pixel block locked for a scope, so PixelAddress answers.
#pragma once

#include "foundation/mem_handle.h"
#include "gfx/bitmap.h"

class BitmapLock {
 public:
  explicit BitmapLock(CBitmap* bitmap) : m_handle(bitmap ? bitmap->GetPixelBlock() : 0) {
    m_ok = m_handle && MemHandleLock(m_handle) != nullptr;
  }
  ~BitmapLock() {
    if (m_ok) MemHandleUnlock(m_handle);
  }
  BitmapLock(const BitmapLock&) = delete;
  BitmapLock& operator=(const BitmapLock&) = delete;
  bool ok() const { return m_ok; }

 private:
  MemHandle m_handle;
  bool m_ok = false;
};
