/*
 * Builds the thread sections of an exception's bug report and completes the report, either inline
 * or on a separate completion thread. StartThreadReports takes its text options from the
 * exception's settings and plans the threads from the given facts. CompleteBugReport points the
 * job at the exception's header, sections, thread stacks and abort flag, then runs the job-level
 * overload. Only a completion that succeeds and is not aborted marks the exception complete.
 */
#include "reporter/core/flow/ExceptionReport.h"

#include "reporter/core/flow/CompletionPriority.h"
#include "reporter/core/flow/ReporterThreads.h"

namespace ruvex {

void StartThreadReports(TIREException& exception, IThreadAccess& threads, ITraceHost& host,
                        const TThreadPlanFacts& facts, IProgressAlert* progress) {
  const IREException& settings = exception.Settings();
  const TSectionTextOptions text{settings.GetShowRelativeAddrs(), settings.GetShowRelativeLines(), progress,
                                 settings.GetPleaseWaitText()};
  PrepareThreadSections(threads, host, PlanThreads(facts), text, *exception.GetBugReportSections(),
                        exception.ThreadStacks());
}

bool CompleteBugReport(TIREException& exception, TCompletionJob job) {
  // The shared pointers live for the whole call, so the raw pointers put into the job stay valid
  // while it runs.
  const std::shared_ptr<IREFields> header = exception.GetBugReportHeader();
  const std::shared_ptr<IREFields> sections = exception.GetBugReportSections();
  job.header = header.get();
  job.sections = sections.get();
  job.threads = &exception.ThreadStacks();
  job.abort = &exception.AbortRequested();
  // An abort requested during completion counts as failure even when the job succeeded, so the
  // report is not marked complete.
  if (!CompleteBugReport(job) || exception.AbortRequested()) return false;
  exception.MarkComplete();
  // Complete-report handlers fire here only in the post-processing phase, and their handled flag
  // is discarded.
  if (exception.GetPhase() == epPostProcessing) {
    bool handled = false;
    exception.FireHandlers(epCompleteReport, handled);
  }
  return true;
}

bool StartBugReportCompletion(TIREException& exception, TCompletionJob job) {
  // The exception is captured by reference, so it must outlive the completion thread. The job is
  // moved into the closure.
  return exception.StartCompletionThread([&exception, job = std::move(job)] {
    const TReporterThreadMark reporterThread;
    RaiseCompletionThreadPriority();
    CompleteBugReport(exception, job);
  });
}

}  // namespace ruvex
