/*
 * Tests the hand-over between faulting threads and the handling thread. A fake signal set records
 * finished events by handle value and can declare the handling thread ended. The fixture wires a
 * ring, that fake and a set of marks into a central handler. The tests cover request order and the
 * end request, a thread that ends during the wait, the ignored, aborted and not-queued outcomes,
 * object marking with hidden handlers, the release of handled objects and the fixed room of the
 * marks.
 */
#include "reporter/core/flow/HandOver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>
#include <thread>

using namespace ruvex;
using namespace std::chrono_literals;

namespace {

// Events as ids in a set; the handling thread "ends" when told to.
class TFakeHandlingSignals : public IHandlingSignals {
 public:
  // Blocks until this request's event is done or the thread has ended. If both hold, done wins, so
  // a request finished before the end still counts as handled.
  TWaitOutcome WaitForRequest(const THandlingRequest& request) override {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return threadEnded_ || done_.count(request.completionEvent.Value()) > 0; });
    return done_.count(request.completionEvent.Value()) ? TWaitOutcome::requestDone
                                                        : TWaitOutcome::handlingThreadEnded;
  }
  void RequestDone(const THandlingRequest& request) override {
    std::lock_guard<std::mutex> hold(lock_);
    done_.insert(request.completionEvent.Value());
    changed_.notify_all();
  }
  void ThreadEnded() {
    std::lock_guard<std::mutex> hold(lock_);
    threadEnded_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::set<std::uintptr_t> done_;
  bool threadEnded_ = false;
};

// The event value identifies the request in the fake's done set.
THandlingRequest Request(std::uintptr_t event, std::uintptr_t object = 0xE0) {
  THandlingRequest request;
  request.completionEvent = kelvane::TKernelHandle(event);
  request.exceptObject = object;
  return request;
}

struct HandOverTest : ::testing::Test {
  TRequestRing ring;
  TFakeHandlingSignals signals;
  TReportedMarks marks;
  TCentralHandler central{ring, signals, marks};
};

}  // namespace

// Request 2's handler throws, yet the loop still releases it, so all three Report calls return
// handled and the order is 1, 2, 3. The empty request written last ends the loop.
TEST_F(HandOverTest, HandlingThreadRunsRequestsInOrderAndEndsOnTheEndRequest) {
  std::vector<std::uint32_t> handled;
  std::thread handling([&] {
    RunHandlingLoop(ring, signals, [&](const THandlingRequest& r) {
      handled.push_back(r.threadId);
      if (r.threadId == 2) throw std::runtime_error("the flow's own fault");
    });
  });
  for (std::uint32_t id = 1; id <= 3; ++id) {
    auto request = Request(id);
    request.threadId = id;
    EXPECT_EQ(central.Report({id, false}, request, nullptr), THandOverResult::handled);
  }
  ASSERT_TRUE(ring.Write(THandlingRequest{}));
  handling.join();
  EXPECT_EQ(handled, (std::vector<std::uint32_t>{1, 2, 3}));
}

// No handling loop runs here. After 20 ms the fake ends the thread, and the blocked Report returns
// handlingThreadEnded.
TEST_F(HandOverTest, AFaultingThreadStopsWaitingWhenTheHandlingThreadEnds) {
  std::thread ender([&] {
    std::this_thread::sleep_for(20ms);
    signals.ThreadEnded();
  });
  EXPECT_EQ(central.Report({5, false}, Request(5), nullptr), THandOverResult::handlingThreadEnded);
  ender.join();
}

// Ignored calls never reach the ring. An abort that can continue does not call close, and one that
// cannot calls it exactly once. After all 16 slots are filled, Report returns notQueued at once
// instead of waiting.
TEST_F(HandOverTest, IgnoredAbortedAndNotQueued) {
  central.SetHandlingThread(10);
  central.SetMainThread(1);
  EXPECT_EQ(central.Report({10, false}, Request(1), nullptr), THandOverResult::ignored);
  central.SetMainThreadInHandlers(true);
  EXPECT_EQ(central.Report({1, false}, Request(1), nullptr), THandOverResult::ignored);
  EXPECT_EQ(ring.Pending(), 0u);

  int closed = 0;
  auto abortRequest = Request(2);
  EXPECT_EQ(central.Report({3, true}, abortRequest, [&] { ++closed; }), THandOverResult::aborted);
  EXPECT_EQ(closed, 0) << "an abort that can continue just ends";
  abortRequest.canContinue = false;
  EXPECT_EQ(central.Report({3, true}, abortRequest, [&] { ++closed; }), THandOverResult::aborted);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(ring.Pending(), 0u) << "no abort is ever reported";

  for (std::size_t i = 0; i < kRequestSlots; ++i) ASSERT_TRUE(ring.Write(Request(100 + i)));
  EXPECT_EQ(central.Report({3, false}, Request(7), nullptr), THandOverResult::notQueued) << "and does not wait";
}

// Without hidden handlers nothing is marked. With them, the request's object is marked, unless the
// call names a thrown object (0xC1), which is marked instead of 0xA4.
TEST_F(HandOverTest, ReportedObjectsAreMarkedBesideTheirMessageOnlyWithHiddenHandlers) {
  std::thread handling([&] { RunHandlingLoop(ring, signals, [](const THandlingRequest&) {}); });
  EXPECT_EQ(central.Report({4, false}, Request(1, 0xA1), nullptr), THandOverResult::handled);
  EXPECT_FALSE(marks.IsMarked(0xA1));
  EXPECT_FALSE(central.ShouldHandInHidden(0xA3)) << "nobody listens";
  central.SetHiddenHandlersExist([] { return true; });
  EXPECT_EQ(central.Report({4, false}, Request(2, 0xA2), nullptr), THandOverResult::handled);
  EXPECT_TRUE(marks.IsMarked(0xA2));
  EXPECT_FALSE(central.ShouldHandInHidden(0xA2)) << "reported once is enough";
  EXPECT_TRUE(central.ShouldHandInHidden(0xA3));
  // A thrown object is marked, not the record that describes it.
  EXPECT_EQ(central.Report({4, false, 0xC1}, Request(3, 0xA4), nullptr), THandOverResult::handled);
  EXPECT_TRUE(marks.IsMarked(0xC1));
  EXPECT_FALSE(marks.IsMarked(0xA4));
  ring.Write(THandlingRequest{});
  handling.join();
}

// With nobody listening the answer is false. A marked object answers false once and loses its
// mark, so the same address then answers true.
TEST_F(HandOverTest, AReleasedObjectGoesToTheHiddenHandlersUnlessItWasReported) {
  bool listening = false;
  central.SetHiddenHandlersExist([&] { return listening; });
  EXPECT_FALSE(central.ReleaseHandled(0xB1)) << "nobody listens";
  listening = true;
  marks.Mark(0xB2);
  EXPECT_FALSE(central.ReleaseHandled(0xB2)) << "reported already";
  EXPECT_TRUE(central.ReleaseHandled(0xB2)) << "the mark went with the release: a new object at that address";
  EXPECT_TRUE(central.ReleaseHandled(0xB1));
}

// Mark(0) is ignored. Marking objects 1 to kCapacity+1 pushes out 1 and keeps 2 through
// kCapacity+1. Forget drops a single mark.
TEST(ReportedMarks, MarkForgetAndFixedRoom) {
  TReportedMarks marks;
  marks.Mark(0);
  EXPECT_FALSE(marks.IsMarked(0));
  for (std::uintptr_t object = 1; object <= TReportedMarks::kCapacity + 1; ++object) marks.Mark(object);
  EXPECT_FALSE(marks.IsMarked(1)) << "the oldest gave way";
  EXPECT_TRUE(marks.IsMarked(2));
  EXPECT_TRUE(marks.IsMarked(TReportedMarks::kCapacity + 1));
  marks.Forget(2);
  EXPECT_FALSE(marks.IsMarked(2));
}
