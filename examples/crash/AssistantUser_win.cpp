#include "AssistantUser_win.h"

#include <windows.h>

#include <string>

#include "common/text/Utf.h"
#include "reporter/ui/assistant/FormWindow.h"

namespace crash_example {

namespace {

// The items of the example's forms (the three buttons come first).
constexpr int kNext = 0;
constexpr int kNameEdit = 4, kEmailEdit = 6, kMemCheck = 7;  // contact form
constexpr int kStepsEdit = 4;                                 // steps form
constexpr int kAttachCheck = 4;                               // screen-shot form

HWND Control(HWND form, int item) { return GetDlgItem(form, ruvex::kFormControlIdBase + item); }

// The next shown form other than `previous`; null after 30 s.
HWND WaitForForm(HWND previous) {
  for (int i = 0; i < 1500; ++i) {
    HWND form = FindWindowW(reinterpret_cast<const wchar_t*>(ruvex::kFormWindowClass), nullptr);
    if (form && form != previous && IsWindowVisible(form)) return form;
    if (previous && !IsWindow(previous)) previous = nullptr;
    Sleep(20);
  }
  return nullptr;
}

std::string TextOf(HWND control) {
  wchar_t text[256] = {};
  GetWindowTextW(control, text, 256);
  return kelvane::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(text)));
}

// Typing as the edit sees it: the text replaced as a whole, with the change
// notification (which a multi-line edit leaves out for WM_SETTEXT).
void Type(HWND control, const wchar_t* text) {
  SendMessageW(control, EM_SETSEL, 0, -1);
  SendMessageW(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

void Click(HWND control) {
  SendMessageW(control, BM_CLICK, 0, 0);
  Sleep(100);
}

// Presses "Next >" and waits until the form is gone.
void Next(HWND form) {
  PostMessageW(Control(form, kNext), BM_CLICK, 0, 0);
  for (int i = 0; i < 250 && IsWindow(form); ++i) Sleep(20);
}

void FillContactForm(HWND form, const std::function<void(const std::string&)>& record) {
  record("contact shown name=" + TextOf(Control(form, kNameEdit)) +
         " next-enabled=" + std::to_string(IsWindowEnabled(Control(form, kNext)) != 0));
  Sleep(1500);  // long enough for a picture of the form
  Type(Control(form, kNameEdit), L"Ada Lovelace");
  Type(Control(form, kEmailEdit), L"not an address");
  const bool refused = !IsWindowEnabled(Control(form, kNext));
  Type(Control(form, kEmailEdit), L"ada@example.org");
  record("contact refused-bad-address=" + std::to_string(refused) +
         " next-enabled=" + std::to_string(IsWindowEnabled(Control(form, kNext)) != 0));
  Click(Control(form, kMemCheck));
  Next(form);
}

}  // namespace

std::thread PlayAssistantUser(std::function<void(const std::string&)> record) {
  return std::thread([record = std::move(record)] {
    HWND form = WaitForForm(nullptr);
    if (!form) return record("no form");
    FillContactForm(form, record);
    if (!(form = WaitForForm(form))) return record("no steps form");
    record("steps shown");
    Type(Control(form, kStepsEdit), L"opened the file\r\npressed save");
    Next(form);
    if (!(form = WaitForForm(form))) return record("no screen-shot form");
    record("screen-shot shown");
    Sleep(1500);  // long enough for a picture of the form
    Click(Control(form, kAttachCheck));
    Next(form);
  });
}

}  // namespace crash_example
