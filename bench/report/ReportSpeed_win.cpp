// Builds complete reports of this process, whose 16 other threads wait 20
// calls deep, and prints the median time of several runs with its spread.
//   bench_report [RUNS] [show]   ("show" prints the last report)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchRows.h"
#include "reporter/core/threads/LiveReport_win.h"

namespace {

using namespace ruvex;
using Clock = std::chrono::steady_clock;

// Each waiter counts itself into gWaiting at the bottom of its descent, and the one whose count
// reaches kThreads sets gReady, so this must equal the number of threads started in wmain.
constexpr int kThreads = 16;
constexpr int kDepth = 20;

// Both events are manual-reset: gRelease, once set, wakes every waiter at the same time.
HANDLE gRelease = nullptr;
HANDLE gReady = nullptr;
volatile LONG gWaiting = 0;
volatile int gSink = 0;

// Twenty distinct functions, so that every frame is a call of its own.
template <int Depth>
__attribute__((noinline)) void Descend() {
  // Each instantiation calls the next lower depth, so only Descend<1> waits, with kDepth frames
  // above it.
  if constexpr (Depth > 1) {
    Descend<Depth - 1>();
  } else {
    if (InterlockedIncrement(&gWaiting) == kThreads) SetEvent(gReady);
    WaitForSingleObject(gRelease, INFINITE);
  }
  gSink = gSink + Depth;  // no tail call: every frame stays
}

DWORD WINAPI Waiter(void*) {
  Descend<kDepth>();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A missing count gives 7 runs, and a count of zero or below gives 1.
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 7;
  gRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) threads.push_back(CreateThread(nullptr, 0, Waiter, nullptr, 0, nullptr));
  // This waits at most 10 s and goes on even if not every waiter has arrived; the pause lets the
  // last thread get from SetEvent into its wait.
  WaitForSingleObject(gReady, 10000);
  Sleep(50);

  std::vector<double> seconds, startSeconds;
  std::u16string text;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    TLiveReportSetup setup;
    setup.leftOut = {GetCurrentThreadId()};
    TLiveBugReport report(std::move(setup));
    report.Start(nullptr);
    startSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    report.Complete();
    text = report.Text();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  // The first run is read before the vector is handed to TimingOf, which sorts it and so loses the
  // run order.
  const double first = seconds.front();
  const bench::TTiming whole = bench::TimingOf(std::move(seconds));
  const bench::TTiming startOnly = bench::TimingOf(std::move(startSeconds));
  std::printf("report of %d waiting threads, %d calls deep (the measuring thread left out): %zu characters\n",
              kThreads, kDepth, text.size());
  std::printf("median %.1f ms (spread %.0f%%) over %d runs; first %.1f ms\n", whole.median * 1e3,
              whole.spread * 100, runs, first * 1e3);
  std::printf("of which the start (header, thread states): median %.1f ms\n", startOnly.median * 1e3);
  bench::RowAlone("complete report, 16 threads 20 calls deep (wine64), ms", whole, 1e3, "ms");
  if (argc > 2 && std::wstring(argv[2]) == L"show")
    for (char16_t c : text) std::putchar(c < 128 ? static_cast<char>(c) : '?');
  // The waiters are released only after the last report, so every run sees all of them waiting.
  SetEvent(gRelease);
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 10000);
  for (HANDLE t : threads) CloseHandle(t);
  return 0;
}
