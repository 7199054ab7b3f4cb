/*
 * Implements the report actions of a full Win32 program on top of TWin32ReportActions: the
 * exception box or an assistant, console text, screen shot, sending, the save dialog, printing and
 * the clipboard. The constructor wires the channels, the temporary folder and the background-send
 * tracker into sendServices_, which every send uses. The destructor waits for background sends
 * before those members go. box_ is set and cleared by the box hooks of ShowException, and read by
 * ShowBugReport and CloseBox.
 */
#include "reporter/program/actions/ProgramActions_win.h"

#include <cstdio>

#include "common/text/Utf.h"
#include "common/win/NativeHandles_win.h"
#include "common/win/WinText_win.h"
#include "reporter/core/extensions/AssistantResults.h"
#include "reporter/core/flow/AutoActions.h"
#include "reporter/core/flow/Exception.h"
#include "reporter/core/hooks/jump/JumpRequest.h"
#include "reporter/core/reportfile/ReportFileSettings.h"
#include "reporter/delivery/dns/DnsQuery.h"
#include "reporter/delivery/sending/UploadChannel.h"
#include "reporter/engines/system/os/Clipboard_win.h"
#include "reporter/imaging/ScreenCapture.h"
#include "reporter/program/actions/SaveDialog_win.h"
#include "reporter/ui/ProgressAlert.h"
#include "reporter/ui/box/BoxWindow_win.h"
#include "reporter/ui/box/ErrorPage.h"
#include "reporter/ui/box/ExceptionBox.h"
#include "reporter/ui/printing/PrintBugReport_win.h"

namespace ruvex {
namespace {

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // On success size comes back as the length without the terminator; a failure gives an empty
  // name.
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

// The channels as this program has them: the system's mail exchanger
// lookup, the progress window, the failure box.
TMailChannelParts ProgramChannelParts() {
  TMailChannelParts parts;
  // Each part is a callback for the mail channels; the mail exchanger lookup takes the recipient
  // as UTF-8.
  parts.mail.lookupMailExchanger = [](const std::u16string& recipient) {
    return LookupMailExchanger(kelvane::Utf16ToUtf8(recipient));
  };
  parts.mail.computerName = ComputerName();
  parts.upload = [](const TUploadRequest& request) { return UploadBugReport(request, TUploadServices{}); };
  parts.showFailure = [](kelvane::TWindowHandle parent, const std::u16string& text) {
    MessageBoxW(kelvane::ToHwnd(parent), kelvane::Wide(text), L"", MB_OK | MB_ICONERROR);
  };
  parts.makeNonTopmost = [](kelvane::TWindowHandle window) {
    if (HWND hwnd = kelvane::ToHwnd(window))
      SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  };
  parts.createProgress = [](const std::u16string& title) {
    // The progress window gets the executable's own module handle and a resource name within it.
    return CreateProgressAlert(title, kelvane::FromHmodule(GetModuleHandleW(nullptr)), u"REISEND32");
  };
  return parts;
}

// The exception as the shared settings a send keeps while it runs.
std::shared_ptr<TIRESettings> SharedSettingsOf(TIREException& exception) {
  // Empty when no shared_ptr owns the exception, and SendBugReport then returns notDone.
  // DeliverBugReport is given shared ownership that can last beyond the call.
  return exception.weak_from_this().lock();
}

void WriteToStandardOutput(const std::u16string& text) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!output || output == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  // WriteConsoleW fails on a handle that is not a console, which leads to the UTF-8 path below.
  if (WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return;
  // Not a console (redirected): UTF-8, as the report file has it.
  const std::string utf8 = kelvane::Utf16ToUtf8(text);
  WriteFile(output, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

}  // namespace

TProgramReportActions::TProgramReportActions(TReportActionsContext context)
    : TWin32ReportActions(std::move(context)), channels_(ProgramChannelParts()), assistants_(Context().tempFolder) {
  // sendServices_ keeps raw pointers to members of this object; they stay valid for as long as the
  // object lives.
  sendServices_.channels = &channels_;
  sendServices_.tempFolder = Context().tempFolder;
  sendServices_.background = &background_;
  sendServices_.tickCount = [] { return static_cast<std::uint64_t>(GetTickCount64()); };
}

// Runs before the members are destroyed, so background sends finish while channels_ and
// sendServices_ still exist.
TProgramReportActions::~TProgramReportActions() { background_.WaitAll(); }

// The show setting's assistant instead of the box; false when there is no
// assistant of that name (the full box then).
bool TProgramReportActions::ShowAssistant(IREException& exceptIntf) {
  // GetShowAssistant names the assistant, and GetAssistant gives none for an unknown name.
  const std::optional<TAssistantSpec> assistant = exceptIntf.GetAssistant(exceptIntf.GetShowAssistant());
  if (!assistant) return false;
  std::vector<TAssistantFormResult> results;
  // Results reach the report only when the run ends ok. A cancelled run still returns true, so no
  // box follows it.
  if (assistants_.Run(exceptIntf, *assistant, {}, results) == TAssistantEnd::ok)
    ApplyAssistantResults(results, *exceptIntf.GetBugReportHeader(), *exceptIntf.GetBugReportSections());
  return true;
}

TActionResult TProgramReportActions::ShowException(IREException& exceptIntf) {
  if (exceptIntf.GetShowSetting() == ssAssistant && ShowAssistant(exceptIntf)) return TActionResult::done;
  TBoxHooks hooks;
  // box_ tracks the box's lifetime so that ShowBugReport and CloseBox can reach it. It is atomic
  // because those read it without a lock.
  hooks.boxCreated = [this](kelvane::TWindowHandle box, bool) { box_ = kelvane::ToHwnd(box); };
  hooks.boxDone = [this](TBoxCommand) { box_ = nullptr; };
  hooks.jumpRequest = [](const std::u16string& line) { SendJumpRequest(DesktopWindows(), line); };
  const TActionResult shown = ShowExceptionUi(exceptIntf, hooks);
  // Cleared again after the UI returns, so box_ is null afterwards whether or not boxDone ran.
  box_ = nullptr;
  return shown;
}

TActionResult TProgramReportActions::ShowExceptionAsText(IREException& exceptIntf) {
  const std::u16string report =
      exceptIntf.GetAutoShowBugReport() ? exceptIntf.GetBugReport(true, kCompleteReportWaitMs) : std::u16string();
  WriteToStandardOutput(ConsoleOutput(exceptIntf, false, report));
  return TActionResult::done;
}

TActionResult TProgramReportActions::TakeScreenShot(IREException& exceptIntf) {
  PNVBitmap shot = ruvex::TakeScreenShot(exceptIntf.GetScreenShotAppOnly());
  // A failed capture leaves the exception's screen shot unchanged.
  if (!shot) return TActionResult::notDone;
  exceptIntf.SetScreenShot(std::move(shot));
  return TActionResult::done;
}

TActionResult TProgramReportActions::SendBugReport(IREException& exceptIntf, const TSendOptions& options) {
  // Only a TIREException can give the shared settings a send needs; any other IREException gets
  // notDone.
  auto* exception = dynamic_cast<TIREException*>(&exceptIntf);
  std::shared_ptr<TIRESettings> settings = exception ? SharedSettingsOf(*exception) : nullptr;
  if (!settings) return TActionResult::notDone;
  const std::u16string report = exception->GetBugReport(true, kCompleteReportWaitMs);
  // The screen shot goes along only when the options ask for it; otherwise it is null.
  PNVBitmap shot = options.withScreenShot ? exception->GetScreenShot() : nullptr;
  const TDeliveryResult result = DeliverBugReport(report, std::move(shot), options.parent, false, std::move(settings),
                                                  options.backgroundAllowed, options.silent, sendServices_);
  // A started mail program or a cancelled dialog is no delivery.
  return result == TDeliveryResult::drSent || result == TDeliveryResult::drStartedInBackground
             ? TActionResult::done
             : TActionResult::notDone;
}

TActionResult TProgramReportActions::SaveBugReport(IREException& exceptIntf, bool automatic, TWindowHandle parent) {
  auto* exception = dynamic_cast<TIREException*>(&exceptIntf);
  if (!exception) return TActionResult::notDone;
  // The automatic save is the base class's; only the manual one asks for a file name.
  if (automatic) return TWin32ReportActions::SaveBugReport(exceptIntf, true, parent);
  TReportFileSave save = ReportFileSaveOf(*exception, exception->GetBugReport(true, kCompleteReportWaitMs));
  // An empty report saves nothing, and no dialog is shown.
  if (save.report.empty()) return TActionResult::notDone;
  const std::optional<std::u16string> name = AskReportFileName(
      kelvane::ToHwnd(parent), exceptIntf.GetSaveBtnCaption(), ExpandReportFileName(save.rawBugRepFile, save.expand));
  // The arrow cursor is set back after the modal dialog, whether or not a name came back.
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  if (!name) return TActionResult::notDone;
  save.fileName = *name;
  save.automatic = false;
  return WriteReportFile(*exception, save) ? TActionResult::done : TActionResult::notDone;
}

TActionResult TProgramReportActions::PrintBugReport(IREException& exceptIntf, TWindowHandle parent) {
  const std::u16string report = exceptIntf.GetBugReport(true, kCompleteReportWaitMs);
  const bool printed = PrintBugReportText(report, kelvane::ToHwnd(parent), exceptIntf.GetPrintBtnCaption());
  // As after the save dialog, the arrow cursor is restored once printing returns.
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  return printed ? TActionResult::done : TActionResult::notDone;
}

TActionResult TProgramReportActions::CopyBugReport(IREException& exceptIntf) {
  // Passes false and 0 where the other actions pass true and kCompleteReportWaitMs.
  return PutTextOnClipboard(exceptIntf.GetBugReport(false, 0)) ? TActionResult::done : TActionResult::notDone;
}

TActionResult TProgramReportActions::ShowBugReport(IREException&) {
  HWND box = box_.load();
  // PostMessageW only queues the request, so done means the message was posted, not that the
  // details are shown. No box, or a failed post, gives notDone.
  return box && PostMessageW(box, kMsgShowDetails, 0, 0) ? TActionResult::done : TActionResult::notDone;
}

void TProgramReportActions::CloseBox(IREException&) {
  // Does nothing when no box is open.
  if (HWND box = box_.load()) CloseExceptionBox(kelvane::FromHwnd(box));
}

// Blocks until every tracked background send has ended, as the destructor does.
void TProgramReportActions::WaitForBackgroundSend(IREException&) { background_.WaitAll(); }

std::unique_ptr<IReportActions> MakeProgramReportActions(TReportActionsContext context) {
  return std::make_unique<TProgramReportActions>(std::move(context));
}

}  // namespace ruvex
