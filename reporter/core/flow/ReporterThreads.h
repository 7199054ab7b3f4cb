#pragma once
// The reporter's own threads (handling, completion, sending, the watchdog)
// carry a mark, so that what they catch internally is never handed in as
// an exception of the program.
namespace ruvex {

class TReporterThreadMark {
 public:
  TReporterThreadMark();
  ~TReporterThreadMark();
  TReporterThreadMark(const TReporterThreadMark&) = delete;
  TReporterThreadMark& operator=(const TReporterThreadMark&) = delete;

 private:
  bool previous_;
};

bool IsReporterThread();

}  // namespace ruvex
