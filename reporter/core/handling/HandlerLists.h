#pragma once
// The process's handler and plug-in lists: the application registers its handlers here
// (before or after the reporter started) and the handling thread fires them.
#include "reporter/core/extensions/HandlerRegistry.h"
#include "reporter/core/extensions/PluginRegistry.h"

namespace ruvex {

THandlerRegistry& ProcessHandlerRegistry();
TPluginRegistry& ProcessPluginRegistry();

}  // namespace ruvex
