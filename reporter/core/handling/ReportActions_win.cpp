/*
 * Implements the core's own report actions. StartBugReport fills the header (including plug-in
 * fields), starts one report per thread, marks placeholder sections and then queues the rest as a
 * TCompletionJob on the exception's completion thread. Plug-ins are split once: field plug-ins are
 * consumed by the header and section plug-ins by the job, each producing its text lazily through a
 * lambda. SaveBugReport writes only automatic saves, through WriteReportFile. Thread pausing and
 * resuming are delegated to the pauser from the context, if there is one.
 */
#include "reporter/core/handling/ReportActions_win.h"

#include "common/files/FileSystem.h"
#include "common/win/NativeHandles_win.h"
#include "reporter/core/extensions/PluginRegistry.h"
#include "reporter/core/flow/Exception.h"
#include "reporter/core/flow/ExceptionReport.h"
#include "reporter/core/handling/HandlerLists.h"
#include "reporter/core/hooks/pausing/ThreadPauser_win.h"
#include "reporter/core/report/HeaderSource_win.h"
#include "reporter/core/report/ReportText.h"
#include "reporter/core/reportfile/ReportFileSettings.h"
#include "reporter/core/threads/LiveReport_win.h"
#include "reporter/core/threads/ThreadAccess_win.h"
#include "reporter/engines/trace/tracer/ProcessTrace.h"

namespace ruvex {
namespace {

TReportTime LocalNow() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  // Local time, not UTC, is the header's creation time.
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void CopyFields(const IREFields& from, IREFields& to) {
  // Copies by index into `to` by name, so an item already in `to` is overwritten and other items
  // stay.
  for (int i = 0; i < from.GetItemCount(); ++i) to.SetContent(from.GetItem(i), from.GetContentAt(i));
}

struct TSplitPlugins {
  std::vector<std::pair<std::u16string, std::function<std::u16string()>>> fields;
  std::vector<TPluginSection> sections;
};

// The plug-ins named in Plugins: header fields now, own sections at completion.
TSplitPlugins PluginsOf(TIREException& exception) {
  TSplitPlugins split;
  // The registry chooses and orders the plug-ins according to the exception's "Plugins" setting.
  for (const TReportPlugin& plugin : ProcessPluginRegistry().InReportOrder(exception.Settings().GetPropStr("Plugins"))) {
    auto text = [plugin, &exception] {
      // The text is produced only when called. `exception` is captured by reference, so the lambda
      // must not outlive it. A plug-in without a value yields the internal-error prefix followed
      // by "plugin".
      return CallReportPlugin(plugin, exception).value_or(std::u16string(kInternalError) + u"plugin");
    };
    if (plugin.ownSection)
      split.sections.push_back({plugin.name, text});
    else
      split.fields.emplace_back(plugin.name, text);
  }
  return split;
}

void StartHeader(TIREException& exception, ULONGLONG startTick, TSplitPlugins& plugins) {
  THeaderFacts facts;
  facts.created = LocalNow();
  facts.exceptionNumber = NextExceptionNumber();
  facts.frozen = exception.GetExceptType() == etFrozen;
  facts.exceptionClass = exception.GetExceptClass();
  facts.exceptionMessage = exception.GetExceptMessage();
  facts.frozenMessage = exception.Settings().GetFrozenMsg();
  facts.versionVar = exception.VersionVar();
  // Moves the field plug-ins out, so `plugins` keeps only its sections for the completion job.
  facts.pluginFields = std::move(plugins.fields);
  // startTick lets the header source work out the program's up time.
  TWinHeaderSource source(startTick, kelvane::ToHmodule(exception.Module()));
  CopyFields(*BuildReportHeader(source, facts), *exception.GetBugReportHeader());
}

TThreadPlanFacts PlanFactsOf(TIREException& exception, TWinThreadAccess& threads,
                             const std::vector<std::uint32_t>& reporterThreads) {
  TThreadPlanFacts facts;
  facts.frozen = exception.GetExceptType() == etFrozen;
  facts.crashedThreadId = exception.GetCrashedThreadId();
  facts.mainThreadId = threads.MainThreadId();
  facts.classChain = exception.ClassChain();
  facts.context = exception.Context();
  facts.exceptAddr = exception.GetExceptAddr();
  facts.recordedStackPointer = exception.StackPointer();
  facts.recordedFramePointer = exception.FramePointer();
  facts.inner = exception.InnerExceptions();
  facts.listThreads = exception.Settings().GetListThreads();
  facts.allThreads = threads.ThreadIds();
  facts.reporterThreads = reporterThreads;
  return facts;
}

void AddPendingSections(TIREException& exception, const TReportOptions& options,
                        const std::vector<TPluginSection>& plugins) {
  // Each placeholder marks a section whose text the completion job fills in later.
  IREFields& sections = *exception.GetBugReportSections();
  for (const TPluginSection& plugin : plugins) sections.SetContent(plugin.name, kSectionPending);
  // Registers and stack dump need a recorded context; disassembly needs an address, so it is
  // skipped for freezes, which have no faulting instruction.
  const bool context = exception.Context().has_value();
  if (context && options.cpuRegisters) sections.SetContent(u"cpu registers", kSectionPending);
  if (context && options.stackDump) sections.SetContent(u"stack dump", kSectionPending);
  if (exception.GetExceptType() != etFrozen && options.showDisAsm)
    sections.SetContent(u"disassembling", kSectionPending);
}

}  // namespace

TActionResult TWin32ReportActions::StartBugReport(IREException& exceptIntf) {
  auto* exception = dynamic_cast<TIREException*>(&exceptIntf);
  // Only the core's own exception class carries the data these steps read; any other
  // implementation is left undone.
  if (!exception) return TActionResult::notDone;
  TSplitPlugins plugins = PluginsOf(*exception);
  // The header comes first, so its fields are in place before the thread sections and
  // placeholders.
  StartHeader(*exception, context_.startTick, plugins);

  TWinThreadAccess threads(context_.registry, context_.mainThreadId);
  const std::vector<std::uint32_t> reporterThreads =
      context_.reporterThreads ? context_.reporterThreads() : std::vector<std::uint32_t>{};
  StartThreadReports(*exception, threads, ProcessStackTracer().Host(), PlanFactsOf(*exception, threads, reporterThreads));
  const TReportOptions options = ReportOptionsFrom(exception->Settings());
  AddPendingSections(*exception, options, plugins.sections);

  TCompletionJob job;
  // The live completion job reads thread state through the same registry and main-thread id as the
  // thread reports.
  FillLiveCompletionJob(job, context_.registry, context_.mainThreadId);
  job.options = options;
  job.frozen = exception->GetExceptType() == etFrozen;
  job.innerExceptionCount = exception->InnerExceptions().size();
  job.registers = exception->Context();
  job.plugins = std::move(plugins.sections);
  // done only when the completion thread accepted the job; the sections then still show
  // placeholders until it finishes.
  return StartBugReportCompletion(*exception, std::move(job)) ? TActionResult::done : TActionResult::notDone;
}

bool TWin32ReportActions::WriteReportFile(TIREException& exception, const TReportFileSave& save) {
  TReportFileContext context = ReportFileContextOf(exception);
  // Sleep is the wait between save attempts when another save holds the file.
  context.pause = [](int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); };
  return WriteBugReportFile(kelvane::DefaultFileSystem(), context, save);
}

TActionResult TWin32ReportActions::SaveBugReport(IREException& exceptIntf, bool automatic, TWindowHandle) {
  auto* exception = dynamic_cast<TIREException*>(&exceptIntf);
  if (!automatic || !exception) return TActionResult::notDone;
  // GetBugReport(false, 0) supplies the report text that the automatic save writes.
  return WriteReportFile(*exception, ReportFileSaveOf(*exception, exception->GetBugReport(false, 0)))
             ? TActionResult::done
             : TActionResult::notDone;
}

TActionResult TWin32ReportActions::PauseThreads(IREException&) {
  // With no pauser, threads are never paused and the flow is told so.
  return context_.pauser ? context_.pauser->PauseThreads(0) : TActionResult::notDone;
}

void TWin32ReportActions::ResumeThreads() {
  if (context_.pauser) context_.pauser->ResumeThreads();
}

}  // namespace ruvex
