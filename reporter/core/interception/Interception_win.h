#pragma once
// The interception points of an enabled reporter. Each ends in the handling
// thread with its source and whether the program can go on afterwards:
//   unhandled system exceptions (any thread)   esUnhandledFilter   no
//   stack overflow (vectored, first chance)    esUnhandledFilter   no
//   uncaught C++ exception                     esExceptProc        outside the main thread
//   std::terminate without an exception        esRuntimeError      no
//   abort (SIGABRT)                            esRuntimeError      no
//   invalid parameter to the C runtime         esRuntimeError      yes
//   pure virtual call                          esRuntimeError      no
//   a caught C++ exception, at its catch's end esHidden            yes (only to hidden-exception handlers)
//   out of memory (new handler)                esRuntimeError      no
// The debugger's thread-naming exception is recorded and swallowed.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "reporter/core/freeze/FreezeWatchdog_win.h"
#include "reporter/core/handling/ExceptionHandling_win.h"
#include "reporter/core/interception/OutOfMemoryReserve_win.h"
#include "reporter/core/interception/StackOverflowStandby_win.h"
#include "reporter/core/startup/Startup_win.h"

namespace ruvex {

// Room the reporter keeps on the main thread's stack for a stack overflow.
inline constexpr ULONG kStackGuarantee = 64 * 1024;

struct TInterceptedFault {
  DWORD threadId = GetCurrentThreadId();  // the faulting thread
  TExceptType type = etNormal;
  TRaisedException raised;
  TExceptSource source = esManual;
  bool canContinue = false;
  std::uintptr_t address = 0;
  const CONTEXT* context = nullptr;
  const EXCEPTION_RECORD* record = nullptr;
};

// What the interception's handling is made with beyond the start-up.
struct TInterceptionSetup {
  TReportActionsFactory makeActions;  // unset: the core's own actions
  TThreadPauser* pauser = nullptr;    // null: threads are never paused
};

class TInterception final : public IEnabledServices {
 public:
  explicit TInterception(TReporterStartup& startup, TInterceptionSetup setup = {});
  // Restores every procedure it replaced, then stops the handling thread.
  ~TInterception() override;

  // The running interception, or null.
  static TInterception* Active();
  // Hands the fault to the handling thread and waits. A fault raised while
  // this thread already reports one is not reported again.
  THandOverResult Report(TInterceptedFault& fault);
  // A freeze of the main thread, from the freeze watchdog's thread.
  THandOverResult ReportFreeze();
  // From the vectored handler, on the overflowed thread's last stack.
  void ReportStackOverflow(EXCEPTION_POINTERS& pointers);
  // The threads of the interception itself, left out of reports.
  std::vector<std::uint32_t> OwnThreads() const;
  // Paused while an exception is handled; set before any exception can come.
  void SetFreezeWatchdog(TFreezeWatchdog* watchdog) { watchdog_ = watchdog; }
  DWORD HandlingThreadId() const { return handling_.HandlingThreadId(); }
  bool ReleaseHandled(std::uintptr_t thrownObject) { return handling_.ReleaseHandled(thrownObject); }
  bool IsHandlingThread() const { return GetCurrentThreadId() == handling_.HandlingThreadId(); }
  TThreadRegistry* Registry() const { return startup_.Registry(); }
  DWORD MainThreadId() const { return startup_.MainThreadId(); }
  std::uint32_t CloseExitCode() const { return handling_.CloseExitCode(); }

 private:
  void Install();
  void Restore();

  TReporterStartup& startup_;
  std::atomic<TFreezeWatchdog*> watchdog_{nullptr};
  TExceptionHandling handling_;
  TOutOfMemoryReserve reserve_;
  std::unique_ptr<TStackOverflowStandby> overflowStandby_;
  LPTOP_LEVEL_EXCEPTION_FILTER previousFilter_ = nullptr;
  void* vectoredHandler_ = nullptr;
  std::terminate_handler previousTerminate_ = nullptr;
  std::new_handler previousNewHandler_ = nullptr;
  void (*previousAbortSignal_)(int) = SIG_DFL;
  _invalid_parameter_handler previousInvalidParameter_ = nullptr;
  _purecall_handler previousPurecall_ = nullptr;
  // The system runtime's own handlers, beside those of the program's
  // runtime library: its functions check their parameters themselves.
  _invalid_parameter_handler previousSystemInvalidParameter_ = nullptr;
  _purecall_handler previousSystemPurecall_ = nullptr;
};

// The starter for TReporterStartup.
std::unique_ptr<IEnabledServices> StartInterception(TReporterStartup& startup);

// The runtime's pure-call entry (see ThrowNotification_win.cpp).
void ReportPureCall(std::uintptr_t address);
// The end of a catch block (see ThrowNotification_win.cpp): an exception the
// program handled itself goes to the hidden-exception handlers, if any.
void ReportHandledException();

}  // namespace ruvex
