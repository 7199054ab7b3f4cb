/*
 * Shows the Windows save dialog for the bug report, proposing the file name part of the expanded
 * report name and an initial folder.
 */
#include "reporter/program/actions/SaveDialog_win.h"

#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "common/text/FileNames.h"
#include "common/win/WinText_win.h"

namespace ruvex {
namespace {

std::u16string InitialFolder(const std::u16string& name) {
  // Any backslash makes the name count as a path, whose folder is the start. Otherwise the desktop
  // is used, or an empty string when the shell lookup fails.
  if (name.find(u'\\') != std::u16string::npos) return kelvane::FolderOf(name);
  wchar_t desktop[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)) ? kelvane::FromWide(desktop)
                                                                                          : std::u16string();
}

}  // namespace

std::optional<std::u16string> AskReportFileName(HWND parent, const std::u16string& title,
                                                const std::u16string& expandedBugRepFile) {
  std::vector<wchar_t> file(32768, L'\0');
  const std::u16string proposed = kelvane::FileNameOf(expandedBugRepFile);
  // At most 32767 characters are copied, so the buffer's last character stays a terminator.
  std::copy_n(kelvane::Wide(proposed), std::min(proposed.size(), file.size() - 1), file.data());
  const std::u16string folder = InitialFolder(expandedBugRepFile);
  // A display text and a pattern, each null-terminated; the literal's own null ends the list.
  static const wchar_t kFilter[] = L"*.txt\0*.txt\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = parent;
  dialog.lpstrFilter = kFilter;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = kelvane::WideOrNull(folder);
  dialog.lpstrTitle = kelvane::WideOrNull(title);
  dialog.lpstrDefExt = L"txt";
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOREADONLYRETURN | OFN_PATHMUSTEXIST;
  // A cancel and a failure of the dialog both give none.
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  return kelvane::FromWide(file.data());
}

}  // namespace ruvex
