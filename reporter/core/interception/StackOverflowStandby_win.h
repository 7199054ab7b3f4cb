#pragma once
// A thread that waits from the start for a stack overflow: the faulting
// thread has too little stack left even to start a thread, so it only
// hands its exception to this one and waits while it is described and
// reported.
#include <windows.h>

#include <functional>

#include "common/win/WinHandle_win.h"

namespace ruvex {

class TStackOverflowStandby {
 public:
  using TReportOverflow = std::function<void(EXCEPTION_POINTERS& pointers, DWORD faultingThread)>;
  explicit TStackOverflowStandby(TReportOverflow report);
  // Ends the thread (it is waiting, or finishing a report).
  ~TStackOverflowStandby();
  TStackOverflowStandby(const TStackOverflowStandby&) = delete;
  TStackOverflowStandby& operator=(const TStackOverflowStandby&) = delete;

  DWORD ThreadId() const { return threadId_; }
  // From the faulting thread; false when there is no standby thread.
  bool Report(EXCEPTION_POINTERS& pointers);

 private:
  static DWORD WINAPI Run(void* self);

  TReportOverflow report_;
  kelvane::TWinHandle requested_, done_, thread_;
  DWORD threadId_ = 0;
  EXCEPTION_POINTERS* pointers_ = nullptr;  // set before `requested_`, read after it
  DWORD faultingThread_ = 0;
  volatile bool stop_ = false;
};

}  // namespace ruvex
