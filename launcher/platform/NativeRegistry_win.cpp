/*
 * Opens and reads registry keys by calling ntdll's key functions directly, looked up once into one
 * shared table of function pointers. OpenNativeRegistryKey opens the requested path under the
 * current user's root, or, for the classes root, under both the user's Software\Classes and the
 * machine's, and wraps the handles it got in a TNativeKey. That key answers a value query from the
 * first handle that holds the value, and lists the subkey names of all its handles with
 * case-insensitive duplicates dropped. Both queries go through QueryGrowing, which repeats a call
 * with a larger buffer while the system reports the buffer too small.
 */
#include "launcher/platform/NativeRegistry_win.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/win/Ntdll_win.h"
#include "common/win/WinHandle_win.h"

namespace kelvane {
namespace {

using TOpenKey = LONG(NTAPI*)(HANDLE* key, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes);
using TOpenCurrentUser = LONG(NTAPI*)(ACCESS_MASK access, HANDLE* key);
using TQueryValueKey = LONG(NTAPI*)(HANDLE key, UNICODE_STRING* name, int kind, void* out, ULONG size, ULONG* needed);
using TEnumerateKey = LONG(NTAPI*)(HANDLE key, ULONG index, int kind, void* out, ULONG size, ULONG* needed);

// The records NtEnumerateKey and NtQueryValueKey fill, in the forms asked for.
constexpr int kKeyBasicInformation = 0, kKeyValuePartialInformation = 2;
// Laid out as the record NtEnumerateKey writes for kKeyBasicInformation; the name runs past its
// one declared element into the rest of the buffer, and its length comes only from nameLength.
struct TKeyBasicInformation {
  LARGE_INTEGER lastWriteTime;
  ULONG titleIndex;
  ULONG nameLength;  // in bytes
  wchar_t name[1];
};
// Laid out as the record NtQueryValueKey writes for kKeyValuePartialInformation; dataLength bytes
// of data follow from the data member on.
struct TValuePartialInformation {
  ULONG titleIndex;
  ULONG type;
  ULONG dataLength;
  UCHAR data[1];
};
// The two statuses QueryGrowing answers by growing the buffer and calling again.
constexpr LONG kBufferOverflow = static_cast<LONG>(0x80000005), kBufferTooSmall = static_cast<LONG>(0xC0000023),
               kNoMoreEntries = static_cast<LONG>(0x8000001A);

// Complete is true only when every one of the four lookups gave a non-null pointer, and
// OpenNativeRegistryKey does nothing otherwise.
struct TNtRegistry {
  TOpenKey openKey = NtdllFunction<TOpenKey>("NtOpenKey");
  TOpenCurrentUser openCurrentUser = NtdllFunction<TOpenCurrentUser>("RtlOpenCurrentUser");
  TQueryValueKey queryValue = NtdllFunction<TQueryValueKey>("NtQueryValueKey");
  TEnumerateKey enumerate = NtdllFunction<TEnumerateKey>("NtEnumerateKey");

  bool Complete() const { return openKey && openCurrentUser && queryValue && enumerate; }
};

// The lookups run on the first call only; a function-local static is initialized once, even with
// concurrent first callers.
const TNtRegistry& Nt() {
  static const TNtRegistry functions;
  return functions;
}

// A counted string over `text`; false when it is too long for one.
bool Counted(const std::u16string& text, UNICODE_STRING& out) {
  // UNICODE_STRING counts bytes in a 16-bit field: 0x7FFE characters make 0xFFFC bytes, which
  // still fits.
  if (text.size() > 0x7FFE) return false;
  out.Length = out.MaximumLength = static_cast<USHORT>(text.size() * sizeof(wchar_t));
  // The counted string borrows the storage of text, so text must outlive every use of out.
  out.Buffer = const_cast<wchar_t*>(reinterpret_cast<const wchar_t*>(text.c_str()));
  return true;
}

// `path` opened below `root` (none: an absolute path of the registry). Keys
// are kernel handles: CloseHandle closes them as NtClose does.
TWinHandle OpenKey(HANDLE root, const std::u16string& path, ACCESS_MASK access) {
  UNICODE_STRING name;
  if (!Counted(path, name)) return {};
  OBJECT_ATTRIBUTES attributes;
  // A null root makes the name absolute, as the machine path below is.
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, root, nullptr);
  HANDLE key = nullptr;
  // A failed open yields an empty handle, which callers test as false.
  return TWinHandle(Nt().openKey(&key, access, &attributes) == 0 ? key : nullptr);
}

// With an empty subkey the parent comes back unchanged, so Software\Classes gets no trailing
// backslash; with .html it becomes Software\Classes\.html.
std::u16string Below(std::u16string_view parent, const std::u16string& subkey) {
  return subkey.empty() ? std::u16string(parent) : std::u16string(parent) + u"\\" + subkey;
}

// Fills `buffer` by `call(data, size, &needed)`, growing it while the
// system says it is too small (the data may grow between two calls).
template <class TCall>
LONG QueryGrowing(std::vector<std::uint8_t>& buffer, TCall call) {
  // At most four calls; when all of them report too small, that status goes back and callers treat
  // any nonzero status as failure. Each retry takes the size asked for or double the buffer,
  // whichever is larger: 256 bytes with 300 needed become 512.
  LONG status = kBufferOverflow;
  for (int attempt = 0; attempt < 4; ++attempt) {
    ULONG needed = 0;
    status = call(buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status != kBufferOverflow && status != kBufferTooSmall) return status;
    buffer.resize(std::max<std::size_t>(needed, buffer.size() * 2));
  }
  return status;
}

// Ordinal comparison with case ignored, so the result does not depend on the user's locale.
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                              reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// A key of one root, or of the classes root: the user's part first, then
// the machine's (either may be missing, not both).
class TNativeKey : public IRegistryKey {
 public:
  // Takes ownership of the open handles; their order sets which part QueryValue prefers.
  explicit TNativeKey(std::vector<TWinHandle> parts) : parts_(std::move(parts)) {}

  // Tries each part in order and returns the first value read whole, so the user's classes win
  // over the machine's; a part that lacks the value or fails to read it is skipped.
  std::optional<RegistryValue> QueryValue(const std::u16string& name) override {
    UNICODE_STRING counted;
    if (!Counted(name, counted)) return std::nullopt;
    for (const TWinHandle& part : parts_) {
      std::vector<std::uint8_t> buffer(256);
      const LONG status = QueryGrowing(buffer, [&](void* out, ULONG size, ULONG* needed) {
        return Nt().queryValue(part.Get(), &counted, kKeyValuePartialInformation, out, size, needed);
      });
      if (status != 0) continue;
      const auto* value = reinterpret_cast<const TValuePartialInformation*>(buffer.data());
      const std::size_t offset = offsetof(TValuePartialInformation, data);
      // Skips a part whose dataLength claims more bytes than the buffer holds past the header.
      if (value->dataLength > buffer.size() - offset) continue;
      // The type stays raw and the data stays bytes, so a REG_SZ keeps its UTF-16 code units as
      // they were stored.
      return RegistryValue{value->type, std::string(reinterpret_cast<const char*>(buffer.data() + offset),
                                                    value->dataLength)};
    }
    return std::nullopt;
  }

  // A name from a later part is dropped when an earlier part already listed it ignoring case;
  // names within one part are not compared with each other.
  std::vector<std::u16string> SubkeyNames() override {
    std::vector<std::u16string> names;
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      const std::size_t fromEarlierParts = names.size();
      for (const std::u16string& name : NamesOf(parts_[p])) {
        const auto end = names.begin() + static_cast<std::ptrdiff_t>(fromEarlierParts);
        const bool listed =
            std::any_of(names.begin(), end, [&](const std::u16string& n) { return SameNameIgnoringCase(n, name); });
        if (!listed) names.push_back(name);
      }
    }
    return names;
  }

 private:
  // Enumerates by index from 0 until a call fails, reusing and growing one buffer across entries.
  static std::vector<std::u16string> NamesOf(const TWinHandle& key) {
    std::vector<std::u16string> names;
    std::vector<std::uint8_t> buffer(512);
    for (ULONG index = 0;; ++index) {
      const LONG status = QueryGrowing(buffer, [&](void* out, ULONG size, ULONG* needed) {
        return Nt().enumerate(key.Get(), index, kKeyBasicInformation, out, size, needed);
      });
      if (status != 0) break;  // no more entries, or the list cannot be read
      const auto* entry = reinterpret_cast<const TKeyBasicInformation*>(buffer.data());
      const std::size_t offset = offsetof(TKeyBasicInformation, name);
      // A length past the end of the buffer stops the listing rather than reading outside it.
      if (entry->nameLength > buffer.size() - offset) break;
      // nameLength counts bytes, so it is halved to get characters.
      names.emplace_back(reinterpret_cast<const char16_t*>(buffer.data() + offset),
                         entry->nameLength / sizeof(char16_t));
    }
    return names;
  }

  std::vector<TWinHandle> parts_;
};

}  // namespace

// Returns nullptr when ntdll lacks any of the four functions, or when no part could be opened.
std::unique_ptr<IRegistryKey> OpenNativeRegistryKey(RegistryRoot root, const std::u16string& subkey,
                                                    std::uint32_t access) {
  if (!Nt().Complete()) return nullptr;
  HANDLE user = nullptr;
  // The user's root is opened for reading only; the requested access applies to the key below it.
  // If it fails, the machine part can still serve the classes root.
  if (Nt().openCurrentUser(KEY_READ, &user) != 0) user = nullptr;
  // Closes the user's root on return; handles already opened below it remain usable without it.
  const TWinHandle userRoot(user);
  std::vector<TWinHandle> parts;
  if (root == RegistryRoot::CurrentUser) {
    if (TWinHandle key = userRoot ? OpenKey(userRoot.Get(), subkey, access) : TWinHandle()) parts.push_back(std::move(key));
  } else {
    // The user part goes in first, so QueryValue and SubkeyNames favour it.
    if (TWinHandle key = userRoot ? OpenKey(userRoot.Get(), Below(u"Software\\Classes", subkey), access) : TWinHandle())
      parts.push_back(std::move(key));
    if (TWinHandle key = OpenKey(nullptr, Below(u"\\Registry\\Machine\\Software\\Classes", subkey), access))
      parts.push_back(std::move(key));
  }
  if (parts.empty()) return nullptr;
  return std::make_unique<TNativeKey>(std::move(parts));
}

}  // namespace kelvane
