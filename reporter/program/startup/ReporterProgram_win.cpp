/*
 * Builds the whole reporter into a program. StartReporterProgram makes a TEnabledReporter with the
 * program's report actions. TReporterProgram registers each inventory plug-in in the process
 * registry, and its destructor removes them by name.
 */
#include "reporter/program/startup/ReporterProgram_win.h"

#include "reporter/core/enabled/EnabledReporter_win.h"
#include "reporter/core/handling/HandlerLists.h"
#include "reporter/plugins/registration/InventoryPlugins.h"
#include "reporter/program/actions/ProgramActions_win.h"

namespace ruvex {

std::unique_ptr<IEnabledServices> StartReporterProgram(TReporterStartup& startup) {
  return std::make_unique<TEnabledReporter>(startup, &MakeProgramReportActions);
}

// startup_ is built before this body runs and destroyed after the destructor's body, which gives
// the order the header describes.
TReporterProgram::TReporterProgram() : startup_(&StartReporterProgram) {
  for (const TInventoryPlugin& plugin : InventoryPlugins())
    ProcessPluginRegistry().AddReportPlugin(plugin.name, plugin.description, TBugReportPluginW(plugin.callback),
                                            plugin.ownSection);
}

TReporterProgram::~TReporterProgram() {
  for (const TInventoryPlugin& plugin : InventoryPlugins()) ProcessPluginRegistry().RemoveReportPlugin(plugin.name);
}

}  // namespace ruvex
