/*
 * Implements IScreenShotEditing with Win32 shell and file calls. OpenEditor keeps the started
 * editor's process handle in editor_, EditorRunning polls that handle without waiting, and
 * ReleaseEditor drops it. The remaining methods are single calls on the file path.
 */
#include "reporter/program/assistant/ScreenShotEditing_win.h"

#include <windows.h>

#include <shellapi.h>

#include "common/win/WinText_win.h"

namespace ruvex {

using kelvane::Wide;

bool TWin32ScreenShotEditing::Save(INVBitmap& shot, const std::u16string& file) { return shot.SaveBmp(file); }

bool TWin32ScreenShotEditing::OpenEditor(const std::u16string& file) {
  SHELLEXECUTEINFOW info{sizeof info};
  // NOCLOSEPROCESS makes the shell return the process handle, and NO_UI keeps it from showing
  // error dialogs.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"edit";
  info.lpFile = Wide(file);
  info.nShow = SW_SHOWMAXIMIZED;
  if (!ShellExecuteExW(&info)) return false;
  // A running editor that took the file over gives no process to watch.
  editor_ = kelvane::TWinHandle(info.hProcess);
  return true;
}

bool TWin32ScreenShotEditing::EditorRunning() {
  // A zero wait that times out means the process is still running. An empty handle counts as not
  // running.
  return editor_ && WaitForSingleObject(editor_.Get(), 0) == WAIT_TIMEOUT;
}

std::optional<std::uint64_t> TWin32ScreenShotEditing::ModifiedTime(const std::u16string& file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(file), GetFileExInfoStandard, &data)) return std::nullopt;
  // Joins the two halves of the FILETIME: high 1 and low 2 give 4294967298. The value is only
  // compared for change.
  return (std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

PNVBitmap TWin32ScreenShotEditing::Load(const std::u16string& file) { return LoadBitmapFile(file); }

void TWin32ScreenShotEditing::Delete(const std::u16string& file) { DeleteFileW(Wide(file)); }

void TWin32ScreenShotEditing::Beep() { MessageBeep(MB_OK); }

}  // namespace ruvex
