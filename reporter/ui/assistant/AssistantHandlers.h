#pragma once
// The form handlers a program offers to its assistants' "OnAction" values.
// A name is called only when the program put it into this table: a form
// stream never makes the reporter look a routine up and call it.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reporter/ui/assistant/NVForm.h"

namespace ruvex {

// The two names that select the reporter's own handlers.
inline constexpr std::u16string_view kContactFormHandlerName = u"RuvexExcept.HandleContactForm";
inline constexpr std::u16string_view kScreenShotFormHandlerName = u"RuvexExcept.HandleScreenshotForm";

class TAssistantHandlerTable {
 public:
  // Replaces a handler of the same name (names compare without case).
  void Register(std::u16string name, TNVActionHandler handler);
  void Unregister(std::u16string_view name);
  // "Unit.Procedure" finds an entry of that name, or one of the procedure
  // name alone; a bare name finds only itself.
  std::optional<TNVActionHandler> Find(std::u16string_view name) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<std::u16string, TNVActionHandler>> entries_;
};

// The process's table, filled by the program.
TAssistantHandlerTable& ProcessAssistantHandlers();

}  // namespace ruvex
