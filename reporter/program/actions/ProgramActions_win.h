#pragma once
// The report actions of a program that takes the whole reporter in: on top
// of the core's (report, automatic save, pausing) the exception box with its
// details view, the screen shot, sending through every channel, the save
// dialog, printing and the clipboard.
#include <windows.h>

#include <atomic>
#include <memory>

#include "reporter/core/handling/ReportActions_win.h"
#include "reporter/delivery/sending/DeliverBugReport.h"
#include "reporter/delivery/sending/MailChannels.h"
#include "reporter/program/assistant/AssistantRunner_win.h"

namespace ruvex {

class TProgramReportActions final : public TWin32ReportActions {
 public:
  explicit TProgramReportActions(TReportActionsContext context);
  // Waits for the sends still on their way.
  ~TProgramReportActions() override;

  TActionResult ShowException(IREException& exceptIntf) override;
  TActionResult ShowExceptionAsText(IREException& exceptIntf) override;
  TActionResult TakeScreenShot(IREException& exceptIntf) override;
  TActionResult SendBugReport(IREException& exceptIntf, const TSendOptions& options) override;
  TActionResult SaveBugReport(IREException& exceptIntf, bool automatic, TWindowHandle parent) override;
  TActionResult PrintBugReport(IREException& exceptIntf, TWindowHandle parent) override;
  TActionResult CopyBugReport(IREException& exceptIntf) override;
  TActionResult ShowBugReport(IREException& exceptIntf) override;
  void CloseBox(IREException& exceptIntf) override;
  void WaitForBackgroundSend(IREException& exceptIntf) override;
  IAssistantRunner* Assistants() override { return &assistants_; }

 private:
  bool ShowAssistant(IREException& exceptIntf);

  TBackgroundSends background_;
  TMailChannels channels_;
  TSendServices sendServices_;
  TProgramAssistantRunner assistants_;
  std::atomic<HWND> box_{nullptr};  // the open box, for its close and details requests
};

// The factory for TExceptionHandling.
std::unique_ptr<IReportActions> MakeProgramReportActions(TReportActionsContext context);

}  // namespace ruvex
