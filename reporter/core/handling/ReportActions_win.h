#pragma once
// The report actions the core carries out itself: the bug report (header,
// thread sections, plug-in sections, registers, stack dump, disassembly,
// completed on the exception's completion thread), its automatic save and
// the cooperative pausing of the application's threads. The box, sending,
// printing and the clipboard belong to the layers above and answer
// "not done" here; a program that takes the whole reporter in derives its
// actions from these.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reporter/core/flow/FlowServices.h"

namespace ruvex {

class TThreadPauser;
class TThreadRegistry;
class TIREException;
struct TReportFileSave;

// What the actions may use of the running reporter.
struct TReportActionsContext {
  ULONGLONG startTick = 0;                 // the reporter's start, for "program up time"
  const TThreadRegistry* registry = nullptr;
  DWORD mainThreadId = 0;
  TThreadPauser* pauser = nullptr;         // null: threads are never paused
  // The reporter's own threads (handling thread, freeze watchdog): reports leave them out.
  std::function<std::vector<std::uint32_t>()> reporterThreads;
  std::u16string tempFolder;               // the reporter's temporary folder, ending in a backslash
};

class TWin32ReportActions : public TActionsNotBuilt {
 public:
  explicit TWin32ReportActions(TReportActionsContext context) : context_(std::move(context)) {}

  // Header and sections with their placeholders now; the completion runs on
  // the exception's completion thread.
  TActionResult StartBugReport(IREException& exceptIntf) override;
  // The automatic save; an interactive one needs the save dialog above.
  TActionResult SaveBugReport(IREException& exceptIntf, bool automatic, TWindowHandle parent) override;
  TActionResult PauseThreads(IREException& exceptIntf) override;
  void ResumeThreads() override;

 protected:
  const TReportActionsContext& Context() const { return context_; }
  // The save into the bug report file, waiting between tries for a file another save holds.
  bool WriteReportFile(TIREException& exception, const TReportFileSave& save);

 private:
  TReportActionsContext context_;
};

using TReportActionsFactory = std::function<std::unique_ptr<IReportActions>(TReportActionsContext context)>;

}  // namespace ruvex
