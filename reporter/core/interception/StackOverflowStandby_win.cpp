/*
 * Keeps one spare thread with a 256 KiB stack waiting on an auto-reset request event. The
 * overflowed thread stores its pointers and id, signals that event, then blocks until the
 * manual-reset done event is set or the spare thread ends. The spare thread serves one request and
 * exits, so a standby reports at most one overflow. Destruction sets stop_ and signals the same
 * event, so a waiting thread wakes and skips the report.
 */
#include "reporter/core/interception/StackOverflowStandby_win.h"

#include "reporter/core/flow/ReporterThreads.h"

namespace ruvex {

TStackOverflowStandby::TStackOverflowStandby(TReportOverflow report)
    : report_(std::move(report)),
      requested_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // If either event failed to be created, no thread exists and Report returns false.
  if (requested_ && done_) thread_ = kelvane::TWinHandle(CreateThread(nullptr, 256 * 1024, &Run, this, 0, &threadId_));
}

TStackOverflowStandby::~TStackOverflowStandby() {
  if (!thread_) return;
  stop_ = true;
  SetEvent(requested_.Get());
  WaitForSingleObject(thread_.Get(), 5000);
}

bool TStackOverflowStandby::Report(EXCEPTION_POINTERS& pointers) {
  if (!thread_) return false;
  pointers_ = &pointers;
  faultingThread_ = GetCurrentThreadId();
  SetEvent(requested_.Get());
  const HANDLE waits[] = {done_.Get(), thread_.Get()};
  // Waiting on the thread handle as well means the faulting thread also wakes if the spare thread
  // ends without setting done_.
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  return true;
}

DWORD WINAPI TStackOverflowStandby::Run(void* self) {
  auto& standby = *static_cast<TStackOverflowStandby*>(self);
  const TReporterThreadMark reporterThread;
  WaitForSingleObject(standby.requested_.Get(), INFINITE);
  if (!standby.stop_ && standby.pointers_) standby.report_(*standby.pointers_, standby.faultingThread_);
  SetEvent(standby.done_.Get());
  return 0;
}

}  // namespace ruvex
