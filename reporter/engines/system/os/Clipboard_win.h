#pragma once
// Unicode text onto the clipboard (the report's Ctrl+C, the process trace,
// the automatic copy of a complete report).
#include <windows.h>

#include <string>

namespace ruvex {

// True when the clipboard holds `text` afterwards; `owner` may be null.
bool PutTextOnClipboard(const std::u16string& text, HWND owner = nullptr);

}  // namespace ruvex
