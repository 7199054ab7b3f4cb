#include "reporter/core/enabled/EnabledReporter_win.h"

#include "common/win/NativeHandles_win.h"
#include "reporter/core/hooks/threads/ThreadCreationHooks_win.h"
#include "reporter/engines/system/messages/MessageWindow.h"

namespace ruvex {
namespace {

// Thread hooks and the watchdog serve the program the reporter lives in:
// only when the settings' module is the program itself.
bool ReporterIsTheProgram(const TIRESettings& main) {
  return kelvane::ToHmodule(main.Module()) == GetModuleHandleW(nullptr);
}

}  // namespace

TEnabledReporter::TEnabledReporter(TReporterStartup& startup, TReportActionsFactory makeActions)
    : startup_(startup), memory_(CreateProcessMemoryPatcher()), patches_(*memory_) {
  const std::shared_ptr<TIRESettings> main = startup.MainSettings();
  TThreadRegistry* registry = startup.Registry();
  const bool program = main && ReporterIsTheProgram(*main);
  if (registry) {
    pauser_.emplace(*registry, patches_, startup.MainThreadId());
    if (program) threadHooks_ = InstallThreadCreationHooks(*registry, patches_);
  }
  TInterceptionSetup setup;
  setup.makeActions = std::move(makeActions);
  setup.pauser = pauser_ ? &*pauser_ : nullptr;
  interception_ = std::make_unique<TInterception>(startup, std::move(setup));
  if (main && program && main->CheckForFreeze()) StartWatchdog(*main);
}

void TEnabledReporter::StartWatchdog(const TIRESettings& main) {
  TFreezeWatchdogConfig config;
  // The start-up runs in the main thread, which makes its window here.
  config.mainWindow = kelvane::ToHwnd(ThreadMessageWindow(startup_.MainThreadId()));
  config.watchdogMutex = startup_.Registry() ? startup_.Registry()->FreezeMutex() : nullptr;
  config.freezeTimeoutSeconds = main.FreezeTimeout();
  TInterception* interception = interception_.get();
  config.reportFreeze = [interception] { interception->ReportFreeze(); };
  interception_->SetFreezeWatchdog(&watchdog_);
  if (!watchdog_.Start(std::move(config))) {
    interception_->SetFreezeWatchdog(nullptr);
    return;
  }
  if (TThreadRegistry* registry = startup_.Registry())
    registry->NameThread(watchdog_.ThreadId(), std::u16string(kWatchdogThreadName));
}

// The reverse of the start: the watchdog first (it reports through the
// interception), then the interception and its handling thread, then the
// hooks; every patch still in place is taken back last.
TEnabledReporter::~TEnabledReporter() {
  if (interception_) interception_->SetFreezeWatchdog(nullptr);
  watchdog_.Stop();
  interception_.reset();
  if (threadHooks_) RemoveThreadCreationHooks(patches_);
  pauser_.reset();
  patches_.UndoAll();
}

std::unique_ptr<IEnabledServices> StartEnabledReporter(TReporterStartup& startup) {
  return std::make_unique<TEnabledReporter>(startup, TReportActionsFactory{});
}

}  // namespace ruvex
