#pragma once
// Registry keys read through ntdll, which every process has loaded from its
// start: a launch reads the browser's registration without loading the
// registry library and what it pulls in (under wine three DLLs at each
// start). Only reading; the classes root is the user's classes over the
// machine's, as Windows merges them.
#include <memory>
#include <string>

#include "launcher/platform/LauncherPlatform.h"

namespace kelvane {

// The key, or nullptr when it cannot be opened with that access.
std::unique_ptr<IRegistryKey> OpenNativeRegistryKey(RegistryRoot root, const std::u16string& subkey,
                                                    std::uint32_t access);

}  // namespace kelvane
