/*
 * Copies a UTF-16 string onto the clipboard as CF_UNICODETEXT in movable global memory, and frees
 * that memory itself whenever the clipboard did not take it.
 */
#include "reporter/engines/system/os/Clipboard_win.h"

#include <cstring>

namespace ruvex {

bool PutTextOnClipboard(const std::u16string& text, HWND owner) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  // The +1 copies the terminating zero as well.
  const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool placed = false;
  if (memory) {
    if (void* target = GlobalLock(memory)) {
      std::memcpy(target, text.c_str(), bytes);
      GlobalUnlock(memory);
      placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    }
    if (!placed) GlobalFree(memory);  // the clipboard owns it only once placed
  }
  CloseClipboard();
  return placed;
}

}  // namespace ruvex
