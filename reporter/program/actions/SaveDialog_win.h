#pragma once
// The save button's file dialog: where the user wants the bug report.
#include <windows.h>

#include <optional>
#include <string>

namespace ruvex {

// `expandedBugRepFile` proposes the name (and, when absolute, the folder;
// else the desktop). None when the user cancels.
std::optional<std::u16string> AskReportFileName(HWND parent, const std::u16string& title,
                                                const std::u16string& expandedBugRepFile);

}  // namespace ruvex
