/*
 * Builds the reporter's exception handling and runs each handed-over exception through the main
 * flow. The constructor wires the main-thread message channel, handler firing over the
 * process-wide handler registry, the report actions and the exception history into one
 * TFlowServices, then starts the handling thread with Handle as its callback. A faulting thread
 * calls Report, which gives the thread's central object a TFaultingCall, the request and a
 * callback that terminates the process with the close exit code. On the handling thread, Handle
 * runs the optional hook, converts the request into TExceptionData and runs the main flow.
 * ReleaseHandled forwards the end of a catch block to the same central object.
 */
#include "reporter/core/handling/ExceptionHandling_win.h"

#include "reporter/core/flow/MainFlow.h"
#include "reporter/core/handling/HandlerLists.h"
#include "reporter/core/hooks/pausing/ThreadPauser_win.h"
#include "reporter/core/threads/ThreadAccess_win.h"

namespace ruvex {
namespace {

std::uint64_t SecondsSince1601() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // FILETIME counts 100-nanosecond ticks since 1601, so dividing by 10,000,000 gives whole
  // seconds; 15,000,000 ticks give 1 second.
  return ((std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10000000ull;
}

bool IsConsoleProgram() {
  // Reads the PE headers of the process's own executable image in memory, found through the DOS
  // header's e_lfanew offset.
  const auto* image = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

TExceptionData DataOf(const THandlingRequest& request) {
  TExceptionData data;
  data.type = request.exceptType;
  if (const auto* raised = reinterpret_cast<const TRaisedException*>(request.exceptObject)) {
    // Without a thrown object, the address of the TRaisedException record itself identifies the
    // exception.
    data.exceptObject = raised->thrownObject ? raised->thrownObject : request.exceptObject;
    data.classChain = raised->classChain;
    data.message = raised->message;
    data.inner = raised->inner;
  }
  data.address = request.exceptAddr;
  data.canContinue = request.canContinue;
  data.crashedThreadId = request.threadId;
  data.stackPointer = request.stackPointer;
  data.framePointer = request.framePointer;
  // A null context leaves data.context unset, so later register and stack-dump steps see no
  // context.
  if (request.context) data.context = ContextFromWin(*static_cast<const CONTEXT*>(request.context));
  data.source = request.source;
  data.relatedObject = request.relatedObject;
  data.package = request.package;
  data.resultText = request.resultText;
  return data;
}

}  // namespace

std::unique_ptr<IReportActions> MakeActions(THandlingSetup& setup) {
  // A setup factory replaces the core's own actions; both receive the same context.
  if (setup.makeActions) return setup.makeActions(setup.actions);
  return std::make_unique<TWin32ReportActions>(setup.actions);
}

TExceptionHandling::TExceptionHandling(TSettingsEnvironment& settings, THandlingSetup setup)
    : settings_(settings),
      beforeEach_(std::move(setup.beforeEach)),
      mainThread_([this](bool running) {
        // thread_ is null until the constructor body creates it, so a call arriving before then is
        // dropped.
        if (thread_) thread_->Central().SetMainThreadInHandlers(running);
      }, setup.actions.pauser),
      firing_(ProcessHandlerRegistry(), mainThread_),
      actions_(MakeActions(setup)),
      history_(setup.history),
      services_{firing_, *actions_, process_, history_, &SecondsSince1601, TFlowSwitches{}} {
  // Set after services_ is built, because the switches start from their defaults.
  services_.switches.isConsoleProgram = IsConsoleProgram();
  firing_.SetAssistants(actions_->Assistants());
  // Created last, so every service that Handle uses already exists when the thread can take a
  // request.
  thread_ = std::make_unique<THandlingThread>([this](const THandlingRequest& request) { Handle(request); },
                                              setup.mainThreadId);
  thread_->Central().SetHiddenHandlersExist([this] { return firing_.HasHiddenHandlers(); });
}

THandOverResult TExceptionHandling::Report(const THandlingRequest& request, bool isAbort) {
  const auto* raised = reinterpret_cast<const TRaisedException*>(request.exceptObject);
  // A request without an exception object, such as a freeze, carries thrown object 0.
  const TFaultingCall call{request.threadId, isAbort, raised ? raised->thrownObject : 0};
  return thread_->Central().Report(call, request, [this] { process_.Terminate(services_.switches.closeExitCode); });
}

void TExceptionHandling::Handle(const THandlingRequest& request) {
  if (beforeEach_) beforeEach_();
  // Shared: a background send may hold the exception past this flow.
  auto exception = std::make_shared<TIREException>(settings_, RESettingsForAddress(settings_, request.exceptAddr),
                                                   DataOf(request), services_);
  // The flow runs synchronously on the handling thread; the shared pointer keeps the exception
  // alive for any holder that outlasts this call.
  RunMainFlow(*exception);
}

bool TExceptionHandling::ReleaseHandled(std::uintptr_t thrownObject) {
  return thread_->Central().ReleaseHandled(thrownObject);
}

}  // namespace ruvex
