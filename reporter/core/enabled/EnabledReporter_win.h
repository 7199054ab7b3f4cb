#pragma once
// Everything an enabled reporter runs, started in the order the start-up
// needs and stopped in reverse: the patch list, the thread-creation hooks
// (when the reporter's module is the program), the pauser, the interception
// with its handling thread, and the freeze watchdog (with CheckFreeze).
#include <windows.h>

#include <memory>
#include <optional>

#include "reporter/core/freeze/FreezeWatchdog_win.h"
#include "reporter/core/hooks/patches/MemoryPatcher.h"
#include "reporter/core/hooks/patches/PatchList.h"
#include "reporter/core/hooks/pausing/ThreadPauser_win.h"
#include "reporter/core/interception/Interception_win.h"
#include "reporter/core/startup/Startup_win.h"

namespace ruvex {

inline constexpr char16_t kWatchdogThreadName[] = u"RuvexExcept - AntiFreezeThread";

class TEnabledReporter final : public IEnabledServices {
 public:
  // `makeActions` makes the report actions (unset: the core's own).
  TEnabledReporter(TReporterStartup& startup, TReportActionsFactory makeActions);
  ~TEnabledReporter() override;

  bool ThreadHooksInstalled() const { return threadHooks_; }
  bool WatchdogRunning() const { return watchdog_.Running(); }

 private:
  void StartWatchdog(const TIRESettings& main);

  TReporterStartup& startup_;
  std::unique_ptr<IMemoryPatcher> memory_;
  TPatchList patches_;
  std::optional<TThreadPauser> pauser_;
  bool threadHooks_ = false;
  std::unique_ptr<TInterception> interception_;
  TFreezeWatchdog watchdog_;
};

// The starter for TReporterStartup with the core's own report actions.
std::unique_ptr<IEnabledServices> StartEnabledReporter(TReporterStartup& startup);

}  // namespace ruvex
