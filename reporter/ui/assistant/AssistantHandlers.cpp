/*
 * Keeps a process-wide list of named form handlers, guarded by a mutex, whose names compare
 * without case. Register overwrites an entry in place, so each name appears once. Find tries the
 * whole name first and only then the part after the last dot.
 */
#include "reporter/ui/assistant/AssistantHandlers.h"

#include "common/text/Windows1252.h"

namespace ruvex {

using kelvane::EqualsIgnoreCase;

void TAssistantHandlerTable::Register(std::u16string name, TNVActionHandler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& [known, existing] : entries_)
    if (EqualsIgnoreCase(known, name)) {
      existing = std::move(handler);
      return;
    }
  // New names go to the end; lookups return the first match.
  entries_.emplace_back(std::move(name), std::move(handler));
}

void TAssistantHandlerTable::Unregister(std::u16string_view name) {
  std::lock_guard<std::mutex> hold(lock_);
  std::erase_if(entries_, [&](const auto& entry) { return EqualsIgnoreCase(entry.first, name); });
}

std::optional<TNVActionHandler> TAssistantHandlerTable::Find(std::u16string_view name) const {
  // Uses the last dot, so "A.B.C" falls back to "C".
  const std::size_t dot = name.rfind(u'.');
  const std::u16string_view procedure = dot == std::u16string_view::npos ? name : name.substr(dot + 1);
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [known, handler] : entries_)
    if (EqualsIgnoreCase(known, name)) return handler;
  // A bare name, or one ending in a dot such as "Forms.", has no fallback.
  if (procedure.size() == name.size() || procedure.empty()) return std::nullopt;
  for (const auto& [known, handler] : entries_)
    if (EqualsIgnoreCase(known, procedure)) return handler;
  return std::nullopt;
}

TAssistantHandlerTable& ProcessAssistantHandlers() {
  // A function-local static, built on first use; its initialisation is thread-safe since C++11.
  static TAssistantHandlerTable table;
  return table;
}

}  // namespace ruvex
