/*
 * Keeps the reporter-thread flag per thread. The mark sets it on construction and restores the
 * earlier value on destruction, so nested marks unwind correctly.
 */
#include "reporter/core/flow/ReporterThreads.h"

namespace ruvex {
namespace {

thread_local bool tReporterThread = false;

}  // namespace

TReporterThreadMark::TReporterThreadMark() : previous_(tReporterThread) { tReporterThread = true; }

TReporterThreadMark::~TReporterThreadMark() { tReporterThread = previous_; }

bool IsReporterThread() { return tReporterThread; }

}  // namespace ruvex
