/*
 * Keeps the contact form's remembered values as REG_SZ strings under kRememberedContactKey in
 * HKEY_CURRENT_USER. Each call opens the key itself, and TKey closes it on every return path. Read
 * yields nothing when the key or value is missing or the value is not a string. Write creates the
 * key when needed. Delete does nothing when the key is missing.
 */
#include "reporter/program/assistant/RememberedContact_win.h"

#include <windows.h>

#include "common/win/WinText_win.h"

namespace ruvex {

namespace {

using kelvane::Wide;

// Closes the key it holds.
struct TKey {
  // Stays null when opening fails, so the destructor closes only a key that was opened.
  HKEY handle = nullptr;
  ~TKey() {
    if (handle) RegCloseKey(handle);
  }
};

}  // namespace

std::optional<std::u16string> TRegistryRememberedContact::Read(std::u16string_view valueName) const {
  TKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRememberedContactKey, 0, KEY_QUERY_VALUE, &key.handle) != ERROR_SUCCESS)
    return std::nullopt;
  const std::u16string name(valueName);
  DWORD type = 0, bytes = 0;
  // This first query passes no buffer and only learns the type and the size in bytes.
  if (RegQueryValueExW(key.handle, Wide(name), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  // The size is in bytes: 10 bytes make 5 characters, which may include the terminator.
  std::u16string value(bytes / sizeof(char16_t), u'\0');
  // If the value grew since the first query, the buffer is too small and this read fails.
  if (RegQueryValueExW(key.handle, Wide(name), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The size the system returned, less the terminating zeros it may hold.
  value.resize(bytes / sizeof(char16_t));
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  return value;
}

void TRegistryRememberedContact::Write(std::u16string_view valueName, std::u16string_view value) {
  TKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRememberedContactKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key.handle,
                      nullptr) != ERROR_SUCCESS)
    return;
  const std::u16string text(value);
  // The size counts the terminating zero, so 3 characters give 8 bytes. A failed write goes
  // unreported.
  RegSetValueExW(key.handle, Wide(std::u16string(valueName)), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

void TRegistryRememberedContact::Delete(std::u16string_view valueName) {
  TKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRememberedContactKey, 0, KEY_SET_VALUE, &key.handle) != ERROR_SUCCESS) return;
  // A value that does not exist is not reported either.
  RegDeleteValueW(key.handle, Wide(std::u16string(valueName)));
}

}  // namespace ruvex
