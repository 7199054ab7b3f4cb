/*
 * Hooks the process's fault paths and turns each one into a TInterceptedFault reported through
 * TInterception::Report. The hooks cover the unhandled-exception filter, a first-chance vectored
 * handler, terminate, the new-handler, SIGABRT, and the C runtime's invalid-parameter and
 * pure-call handlers, also in msvcrt.dll when it is loaded. Report builds a THandlingRequest and
 * hands it to TExceptionHandling, which runs it on the handling thread while the caller waits.
 * Hooks find the object through gActive, which the constructor publishes last and the destructor
 * clears before restoring the previous handlers. After a report, non-continuable faults end the
 * process with the close exit code; an uncaught C++ exception off the main thread ends only its
 * thread.
 */
#include "reporter/core/interception/Interception_win.h"

#include <cxxabi.h>

#include <atomic>
#include <cstring>
#include <new>

#include "common/text/FileNames.h"
#include "common/win/NativeHandles_win.h"
#include "reporter/core/flow/ReporterThreads.h"
#include "reporter/core/interception/FaultMessages.h"
#include "reporter/core/interception/RaiseState_win.h"
#include "reporter/core/interception/ThrownException.h"

namespace ruvex {
namespace {

constexpr DWORD kThreadNamingCode = 0x406D1388;
// The C++ runtime's own raise and unwind: when nobody catches a throw, the
// runtime needs RaiseException to return so that it can call terminate.
constexpr DWORD kGccThrowCode = 0x20474343;
constexpr DWORD kGccUnwindCode = 0x21474343;

std::atomic<TInterception*> gActive{nullptr};
// Set while this thread is inside Report, so a fault raised during reporting is ignored instead of
// re-entering.
thread_local bool tReporting = false;

// Subtracting 1 moves the return address back into the call instruction itself.
std::uintptr_t CallerAddress(void* returnAddress) { return reinterpret_cast<std::uintptr_t>(returnAddress) - 1; }

// --- system exceptions ---

std::optional<std::u16string> ModuleNameAt(std::uintptr_t address) {
  MEMORY_BASIC_INFORMATION region{};
  if (!VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region)) return std::nullopt;
  const DWORD inaccessible = PAGE_NOACCESS | PAGE_GUARD;
  // Only committed, accessible image memory is looked up; AllocationBase is then the module's
  // handle.
  if (region.State != MEM_COMMIT || region.Type != MEM_IMAGE || (region.Protect & inaccessible)) return std::nullopt;
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(region.AllocationBase), path, MAX_PATH);
  // A truncated path (n reaching MAX_PATH) gives no name, rather than a cut-off one.
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return kelvane::FileNameOf(std::u16string(path, path + n));
}

TInterceptedFault SystemFault(const EXCEPTION_POINTERS& pointers) {
  const EXCEPTION_RECORD& record = *pointers.ExceptionRecord;
  const auto address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
  TAccessFacts access;
  if (record.ExceptionCode == kAccessViolation && record.NumberParameters >= 2) {
    access.moduleName = ModuleNameAt(address);
    access.faultAddress = address;
    // A nonzero first parameter is recorded as a write access; the second parameter is the address
    // that was accessed.
    access.write = record.ExceptionInformation[0] != 0;
    access.accessedAddress = record.ExceptionInformation[1];
  }
  TInterceptedFault fault;
  fault.raised.classChain = SystemExceptionClassChain(record.ExceptionCode);
  fault.raised.message = SystemExceptionMessage(record.ExceptionCode, access);
  fault.source = esUnhandledFilter;
  fault.address = address;
  fault.context = pointers.ContextRecord;
  fault.record = &record;
  return fault;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  TInterception* active = TInterception::Active();
  if (!active || !pointers || !pointers->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if ((record.ExceptionCode == kGccThrowCode || record.ExceptionCode == kGccUnwindCode) &&
      !(record.ExceptionFlags & EXCEPTION_NONCONTINUABLE))
    return EXCEPTION_CONTINUE_EXECUTION;
  // A fault inside the flow (a handler's, say) ends the handling thread
  // alone: the faulting thread's wait ends with it, and that thread goes on.
  if (active->IsHandlingThread()) ExitThread(1);
  TInterceptedFault fault = SystemFault(*pointers);
  active->Report(fault);
  // Still here: the fault was not handled to the end; the process ends.
  TerminateProcess(GetCurrentProcess(), active->CloseExitCode());
  return EXCEPTION_EXECUTE_HANDLER;
}

LONG WINAPI OnFirstChance(EXCEPTION_POINTERS* pointers) {
  TInterception* active = TInterception::Active();
  if (!active || !pointers || !pointers->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (record.ExceptionCode == kThreadNamingCode) {
    // A naming exception the registry records is swallowed; otherwise it passes on to other
    // handlers.
    if (active->Registry() && active->Registry()->RecordThreadNamingException(record))
      return EXCEPTION_CONTINUE_EXECUTION;
    return EXCEPTION_CONTINUE_SEARCH;
  }
  if (record.ExceptionCode == kStackOverflowCode) {
    // The faulting thread has no stack left to describe its fault: the
    // standby thread does that and hands it over, while this one only waits.
    active->ReportStackOverflow(*pointers);
    TerminateProcess(GetCurrentProcess(), active->CloseExitCode());
  }
  // Every other first-chance exception continues to the program's own handlers and the unhandled
  // filter.
  return EXCEPTION_CONTINUE_SEARCH;
}

// --- C++ exceptions and runtime errors ---

// The runtime's errors come as the reporter's own exception class.
TInterceptedFault RuntimeFault(std::u16string message, std::uintptr_t address, bool canContinue) {
  TInterceptedFault fault;
  fault.raised.classChain = {u"RuvexException"};
  // An empty message is replaced, so the report always has one.
  fault.raised.message = message.empty() ? u"Runtime error" : std::move(message);
  fault.source = esRuntimeError;
  fault.canContinue = canContinue;
  fault.address = address;
  return fault;
}

[[noreturn]] void EndAfterRuntimeFault(TInterception& active) {
  TerminateProcess(GetCurrentProcess(), active.CloseExitCode());
  // The endless sleep keeps the noreturn promise even if termination is still under way.
  for (;;) Sleep(INFINITE);
}

// A C++ exception as the thread's runtime holds it: reported where it was
// raised (the context is kept in `context`, which must outlive the report).
TInterceptedFault ThrownFault(const std::exception_ptr& current, CONTEXT& context) {
  const void* thrown = ThrownObjectOf(current);
  TInterceptedFault fault;
  // The class chain comes from the runtime's current exception type, so this must run while that
  // exception is current.
  fault.raised.classChain = ThrownClassChain(abi::__cxa_current_exception_type());
  fault.raised.message = ThrownMessage(current);
  fault.raised.thrownObject = reinterpret_cast<std::uintptr_t>(thrown);
  fault.raised.inner = InnerExceptionsOf(thrown);
  // Without a raise record, the address and context keep their defaults.
  if (const TStackInformation* raise = RaiseRecordOf(thrown)) {
    fault.address = raise->raiseAddress;
    std::memcpy(&context, raise->context.data(), sizeof context);
    fault.context = &context;
  }
  return fault;
}

// A C++ exception nobody caught; outside the main thread only that thread ends.
[[noreturn]] void ReportUncaught(TInterception& active, const std::exception_ptr& current) {
  CONTEXT context;
  TInterceptedFault fault = ThrownFault(current, context);
  fault.source = esExceptProc;
  // Only the main thread's uncaught exception ends the process; other threads end alone.
  fault.canContinue = GetCurrentThreadId() != active.MainThreadId();
  active.Report(fault);
  // Whatever became of the report, a thread that may end alone does so.
  if (fault.canContinue) ExitThread(0);
  EndAfterRuntimeFault(active);
}

[[noreturn]] void OnTerminate() {
  TInterception* active = TInterception::Active();
  if (!active) std::abort();
  // ReportUncaught never returns, so the fault below is used only when no exception is current.
  if (const std::exception_ptr current = std::current_exception()) ReportUncaught(*active, current);
  TInterceptedFault fault = RuntimeFault(u"Terminate called without an active exception",
                                         CallerAddress(__builtin_return_address(0)), false);
  active->Report(fault);
  EndAfterRuntimeFault(*active);
}

// An abort is also where a rethrow that nobody catches ends.
void OnAbortSignal(int) {
  TInterception* active = TInterception::Active();
  // Without a reporter, returning lets the abort go on as usual.
  if (!active) return;
  const std::exception_ptr current = std::current_exception();
  // A plain abort without a rethrow is reported as abnormal termination and ends the process.
  if (IsBeingRethrown(current)) ReportUncaught(*active, current);
  TInterceptedFault fault = RuntimeFault(u"Abnormal program termination", 0, false);
  active->Report(fault);
  EndAfterRuntimeFault(*active);
}

void OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t) {
  if (TInterception* active = TInterception::Active()) {
    TInterceptedFault fault = RuntimeFault(u"Invalid parameter passed to C runtime function",
                                           CallerAddress(__builtin_return_address(0)), true);
    // Returning lets the runtime function fail with its error code.
    active->Report(fault);
  }
}

// Raised and caught by the program: seen by the hidden-exception handlers
// when the catch block ends, unless it was reported or is rethrown.
void ReportHandled(TInterception& active, const std::exception_ptr& current) {
  // A false answer means the object was already reported or should not reach the hidden handlers.
  if (!active.ReleaseHandled(reinterpret_cast<std::uintptr_t>(ThrownObjectOf(current)))) return;
  CONTEXT context;
  TInterceptedFault fault = ThrownFault(current, context);
  fault.type = etHidden;
  fault.source = esHidden;
  fault.canContinue = true;
  active.Report(fault);
}

void OnPureCall() { ReportPureCall(CallerAddress(__builtin_return_address(0))); }

void OnOutOfMemory() {
  TInterception* active = TInterception::Active();
  // Without a reporter this behaves like having no handler: operator new fails with bad_alloc.
  if (!active) throw std::bad_alloc();
  TInterceptedFault fault = RuntimeFault(u"Out of memory", CallerAddress(__builtin_return_address(0)), false);
  const THandOverResult result = active->Report(fault);
  // Not reported (the handling thread's own request): the runtime's way.
  if (result == THandOverResult::ignored) throw std::bad_alloc();
  EndAfterRuntimeFault(*active);
}

void SetRequestPointers(THandlingRequest& request, const CONTEXT* context) {
  // Without a context, the request keeps its default stack and frame pointers.
  if (!context) return;
#ifdef _WIN64
  request.stackPointer = context->Rsp;
  request.framePointer = context->Rbp;
#else
  request.stackPointer = context->Esp;
  request.framePointer = context->Ebp;
#endif
}

}  // namespace

void ReportHandledException() {
  // Reading the message rethrows and catches the object once more.
  thread_local bool releasing = false;
  TInterception* active = TInterception::Active();
  // The reporter's own threads and a thread already reporting never feed the hidden handlers.
  if (!active || releasing || tReporting || IsReadingThrownMessage() || IsReporterThread() ||
      active->IsHandlingThread())
    return;
  releasing = true;
  const std::exception_ptr current = std::current_exception();
  // A rethrown object is still in flight, so it is seen again at its final catch block.
  if (current && !IsBeingRethrown(current)) ReportHandled(*active, current);
  releasing = false;
}

void ReportPureCall(std::uintptr_t address) {
  TInterception* active = TInterception::Active();
  if (!active) return;
  TInterceptedFault fault = RuntimeFault(u"Pure virtual function call", address, false);
  active->Report(fault);
  EndAfterRuntimeFault(*active);
}

namespace {

THandlingSetup HandlingSetupOf(TReporterStartup& startup, TInterceptionSetup& setup, const TInterception* self) {
  THandlingSetup handling;
  handling.history = startup.ExceptionTimes();
  handling.mainThreadId = startup.MainThreadId();
  // Runs on the handling thread before every flow; `startup` must outlive the interception.
  handling.beforeEach = [&startup] { startup.CleanOwnTemporaryFolder(); };
  handling.actions.startTick = GetTickCount64();
  handling.actions.registry = startup.Registry();
  handling.actions.mainThreadId = startup.MainThreadId();
  handling.actions.pauser = setup.pauser;
  // Captures `this` before construction finishes; the callback only runs later, during a report.
  handling.actions.reporterThreads = [self] { return self->OwnThreads(); };
  const std::wstring& folder = startup.TempFolder();
  // Converts the folder one code unit at a time from wchar_t to char16_t.
  handling.actions.tempFolder.assign(folder.begin(), folder.end());
  handling.makeActions = std::move(setup.makeActions);
  return handling;
}

}  // namespace

TInterception::TInterception(TReporterStartup& startup, TInterceptionSetup setup)
    : startup_(startup),
      handling_(startup.Settings(), HandlingSetupOf(startup, setup, this)),
      reserve_(startup.ReserveLock()),
      overflowStandby_(std::make_unique<TStackOverflowStandby>([this](EXCEPTION_POINTERS& pointers, DWORD faulting) {
        TInterceptedFault fault = SystemFault(pointers);
        fault.threadId = faulting;
        Report(fault);
      })) {
  // The handling thread is named so that it can be recognised in thread lists.
  if (TThreadRegistry* registry = startup.Registry())
    registry->NameThread(handling_.HandlingThreadId(), std::u16string(kHandlingThreadName));
  reserve_.Allocate();
  Install();
  // Published last, so hooks that fire during installation still find no active reporter.
  gActive.store(this);
}

TInterception::~TInterception() {
  // Cleared before the hooks are restored, so a hook that fires in between does nothing.
  gActive.store(nullptr);
  Restore();
}

TInterception* TInterception::Active() { return gActive.load(); }

namespace {

template <class THandler>
THandler SetSystemRuntimeHandler(const char* setterName, THandler handler) {
  // Looks only at an msvcrt.dll that is already loaded; if it is not loaded or lacks the setter,
  // nothing is set and null is returned.
  HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");
  auto setter = runtime ? reinterpret_cast<THandler (*)(THandler)>(
                              reinterpret_cast<void*>(GetProcAddress(runtime, setterName)))
                        : nullptr;
  return setter ? setter(handler) : nullptr;
}

}  // namespace

void TInterception::Install() {
  previousFilter_ = SetUnhandledExceptionFilter(&OnUnhandledException);
  // First = 1 places this handler ahead of earlier vectored handlers.
  vectoredHandler_ = AddVectoredExceptionHandler(1, &OnFirstChance);
  ULONG guarantee = kStackGuarantee;
  // Applies to the calling thread only; it keeps stack space available for handling a stack
  // overflow.
  SetThreadStackGuarantee(&guarantee);
  previousTerminate_ = std::set_terminate(&OnTerminate);
  previousNewHandler_ = std::set_new_handler(&OnOutOfMemory);
  previousAbortSignal_ = std::signal(SIGABRT, &OnAbortSignal);
  previousInvalidParameter_ = _set_invalid_parameter_handler(&OnInvalidParameter);
  previousPurecall_ = _set_purecall_handler(&OnPureCall);
  previousSystemInvalidParameter_ =
      SetSystemRuntimeHandler<_invalid_parameter_handler>("_set_invalid_parameter_handler", &OnInvalidParameter);
  previousSystemPurecall_ = SetSystemRuntimeHandler<_purecall_handler>("_set_purecall_handler", &OnPureCall);
}

void TInterception::Restore() {
  SetSystemRuntimeHandler<_purecall_handler>("_set_purecall_handler", previousSystemPurecall_);
  SetSystemRuntimeHandler<_invalid_parameter_handler>("_set_invalid_parameter_handler",
                                                      previousSystemInvalidParameter_);
  _set_purecall_handler(previousPurecall_);
  _set_invalid_parameter_handler(previousInvalidParameter_);
  // If the earlier signal call failed, the default action is restored instead.
  std::signal(SIGABRT, previousAbortSignal_ == SIG_ERR ? SIG_DFL : previousAbortSignal_);
  std::set_new_handler(previousNewHandler_);
  // Restores in reverse order of Install.
  std::set_terminate(previousTerminate_);
  if (vectoredHandler_) RemoveVectoredExceptionHandler(vectoredHandler_);
  SetUnhandledExceptionFilter(previousFilter_);
}

std::vector<std::uint32_t> TInterception::OwnThreads() const {
  std::vector<std::uint32_t> threads{handling_.HandlingThreadId()};
  // The watchdog may be set later, so it is read atomically and may still be absent.
  if (overflowStandby_) threads.push_back(overflowStandby_->ThreadId());
  if (const TFreezeWatchdog* watchdog = watchdog_.load()) threads.push_back(watchdog->ThreadId());
  return threads;
}

void TInterception::ReportStackOverflow(EXCEPTION_POINTERS& pointers) { overflowStandby_->Report(pointers); }

THandOverResult TInterception::ReportFreeze() {
  TInterceptedFault fault;
  // A freeze carries no exception object or address, only its type.
  fault.type = etFrozen;
  fault.source = esAntiFreezeCheck;
  fault.canContinue = true;
  return Report(fault);
}

THandOverResult TInterception::Report(TInterceptedFault& fault) {
  // Returns ignored on re-entry from the same thread, for example when memory runs out while
  // reporting.
  if (tReporting) return THandOverResult::ignored;
  tReporting = true;
  TFreezeWatchdog* watchdog = watchdog_.load();
  // The watchdog is paused so that time spent waiting here does not count against the program.
  if (watchdog) watchdog->Pause(true);
  // The reserve is given up for the hand-over and taken again afterwards, in every case.
  reserve_.Release();
  THandOverResult result = THandOverResult::notQueued;
  // A manual-reset event tells the handler that the request is complete; without it the request is
  // never queued and the result is notQueued.
  kelvane::TWinHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (event) {
    THandlingRequest request;
    request.completionEvent = kelvane::FromHandle(event.Get());
    request.threadId = fault.threadId;
    request.exceptType = fault.type;
    // Points into `fault`, which stays alive on this stack until handling_.Report returns.
    if (fault.type != etFrozen) request.exceptObject = reinterpret_cast<std::uintptr_t>(&fault.raised);
    request.exceptAddr = fault.address;
    request.canContinue = fault.canContinue;
    request.context = fault.context;
    if (fault.record)
      std::memcpy(request.exceptionRecord.data(), fault.record, std::min(sizeof *fault.record, kExceptionRecordSize));
    request.source = fault.source;
    SetRequestPointers(request, fault.context);
    result = handling_.Report(request, IsAbortException(fault.raised.classChain));
  }
  reserve_.Allocate();
  if (watchdog) {
    // Misses are cleared so that the time spent reporting does not count as a freeze.
    watchdog->ResetMisses();
    watchdog->Pause(false);
  }
  tReporting = false;
  return result;
}

std::unique_ptr<IEnabledServices> StartInterception(TReporterStartup& startup) {
  return std::make_unique<TInterception>(startup);
}

}  // namespace ruvex
