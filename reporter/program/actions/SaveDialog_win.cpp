#include "reporter/program/actions/SaveDialog_win.h"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "common/text/FileNames.h"

namespace ruvex {
namespace {

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring InitialFolder(const std::u16string& name) {
  if (name.find(u'\\') != std::u16string::npos) return Wide(kelvane::FolderOf(name));
  wchar_t desktop[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)) ? desktop : L"";
}

}  // namespace

std::optional<std::u16string> AskReportFileName(HWND parent, const std::u16string& title,
                                                const std::u16string& expandedBugRepFile) {
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring proposed = Wide(kelvane::FileNameOf(expandedBugRepFile));
  proposed.copy(file.data(), file.size() - 1);
  const std::wstring folder = InitialFolder(expandedBugRepFile);
  const std::wstring caption = Wide(title);
  static const wchar_t kFilter[] = L"*.txt\0*.txt\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = parent;
  dialog.lpstrFilter = kFilter;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = caption.empty() ? nullptr : caption.c_str();
  dialog.lpstrDefExt = L"txt";
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOREADONLYRETURN | OFN_PATHMUSTEXIST;
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  const wchar_t* chosen = file.data();
  return std::u16string(chosen, chosen + wcslen(chosen));
}

}  // namespace ruvex
