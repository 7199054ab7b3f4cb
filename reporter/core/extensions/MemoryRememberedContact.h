/*
 * A plain map stands in for the store, so tests can seed values and inspect writes directly.
 */
#pragma once
// The contact form's remembered values in memory, for tests.
#include <functional>
#include <map>
#include <string>

#include "reporter/core/extensions/ContactForm.h"

namespace ruvex {

class TMemoryRememberedContact : public IRememberedContact {
 public:
  // std::less<> lets find take a string_view without building a key string.
  std::map<std::u16string, std::u16string, std::less<>> values;
  std::optional<std::u16string> Read(std::u16string_view name) const override {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void Write(std::u16string_view name, std::u16string_view value) override { values[std::u16string(name)] = value; }
  void Delete(std::u16string_view name) override {
    if (auto it = values.find(name); it != values.end()) values.erase(it);
  }
};

}  // namespace ruvex
