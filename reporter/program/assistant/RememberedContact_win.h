#pragma once
// The contact form's remembered sender in the user's part of the registry.
#include "reporter/core/extensions/ContactForm.h"

namespace ruvex {

inline constexpr wchar_t kRememberedContactKey[] = L"Software\\RuvexExcept";

class TRegistryRememberedContact final : public IRememberedContact {
 public:
  std::optional<std::u16string> Read(std::u16string_view valueName) const override;
  void Write(std::u16string_view valueName, std::u16string_view value) override;
  void Delete(std::u16string_view valueName) override;
};

}  // namespace ruvex
