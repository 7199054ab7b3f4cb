#pragma once
// The start-up of a program that takes the whole reporter in: the inventory
// plug-ins registered after the reporter's start, and what Enabled switches
// on made with every report action built.
#include "reporter/core/startup/Startup_win.h"

namespace ruvex {

// The starter for TReporterStartup.
std::unique_ptr<IEnabledServices> StartReporterProgram(TReporterStartup& startup);

// The reporter's start and the inventory plug-ins, for the program's life:
// the plug-ins go before the reporter shuts down.
class TReporterProgram {
 public:
  TReporterProgram();
  ~TReporterProgram();
  TReporterProgram(const TReporterProgram&) = delete;
  TReporterProgram& operator=(const TReporterProgram&) = delete;

 private:
  TReporterStartup startup_;
};

}  // namespace ruvex
