#pragma once
// Runs an assistant in a real crash: its forms read from the settings'
// module, filled from the form cache, shown modally over the parent with the
// reporter's own form handlers and those the program registered, and what
// they held kept in the form cache and handed back for the report.
#include <string>

#include "reporter/core/extensions/HandlerFiring.h"
#include "reporter/program/assistant/RememberedContact_win.h"

namespace ruvex {

class TProgramAssistantRunner final : public IAssistantRunner {
 public:
  // `tempFolder` (ending in a backslash) takes the screen shot for its editor.
  explicit TProgramAssistantRunner(std::u16string tempFolder) : tempFolder_(std::move(tempFolder)) {}

  TAssistantEnd Run(IREException& exceptIntf, const TAssistantSpec& assistant, TWindowHandle parent,
                    std::vector<TAssistantFormResult>& results) override;

 private:
  std::u16string tempFolder_;
  TRegistryRememberedContact contact_;
};

}  // namespace ruvex
