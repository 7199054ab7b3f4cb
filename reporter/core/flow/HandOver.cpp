/*
 * Decides, on the faulting thread, whether and how an exception reaches the handling thread, and
 * runs that thread's loop. Report filters the call, writes the request to the ring, then blocks
 * until the loop signals the request done or the handling thread ends. The marks it leaves let
 * ShouldHandInHidden and ReleaseHandled keep reported objects out of the hidden-exception path.
 */
#include "reporter/core/flow/HandOver.h"

#include <chrono>

#include "reporter/core/flow/ReporterThreads.h"

namespace ruvex {

THandOverResult TCentralHandler::Report(const TFaultingCall& call, const THandlingRequest& request,
                                        const std::function<void()>& close) {
  // A call with thread id 0 is never ignored by this check, even while no handling thread is set.
  if (call.threadId != 0 && call.threadId == handlingThread_) return THandOverResult::ignored;
  if (mainInHandlers_ && call.threadId == mainThread_) return THandOverResult::ignored;
  if (call.isAbort) {
    if (!request.canContinue && close) close();
    return THandOverResult::aborted;
  }
  if (!ring_.Write(request)) return THandOverResult::notQueued;
  const TWaitOutcome waited = signals_.WaitForRequest(request);
  // Marking comes after the wait and only while hidden handlers exist. A named thrown object is
  // marked in preference to the request's object.
  if (hiddenHandlersExist_ && hiddenHandlersExist_())
    marks_.Mark(call.reportedObject ? call.reportedObject : request.exceptObject);
  return waited == TWaitOutcome::requestDone ? THandOverResult::handled : THandOverResult::handlingThreadEnded;
}

bool TCentralHandler::ShouldHandInHidden(std::uintptr_t exceptObject) const {
  return hiddenHandlersExist_ && hiddenHandlersExist_() && !marks_.IsMarked(exceptObject);
}

bool TCentralHandler::ReleaseHandled(std::uintptr_t exceptObject) {
  if (!hiddenHandlersExist_ || !hiddenHandlersExist_()) return false;
  // An unmarked object was never reported, so it goes to the hidden handlers. A marked one loses
  // its mark because the address may be reused.
  if (!marks_.IsMarked(exceptObject)) return true;
  marks_.Forget(exceptObject);
  return false;
}

void RunHandlingLoop(TRequestRing& ring, IHandlingSignals& signals,
                     const std::function<void(const THandlingRequest&)>& handle) {
  const TReporterThreadMark reporterThread;
  for (;;) {
    // The 100 ms timeout keeps the loop going round, and an empty read simply tries again.
    auto request = ring.Read(std::chrono::milliseconds(100));
    if (!request) continue;
    if (request->AsksToEnd()) return;
    try {
      handle(*request);
    } catch (...) {
      // The reporter's own faults never reach the application.
    }
    // The request is released even after a swallowed fault, so its faulting thread does not wait
    // for it forever.
    signals.RequestDone(*request);
  }
}

}  // namespace ruvex
