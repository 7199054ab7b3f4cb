/*
 * Builds the names and the security of per-process kernel objects. A name joins a stem, "$" and
 * the process id in hexadecimal. The constructor looks up the ntdll routines once and reads the
 * user's SID from the process token. It then fills an access list of three allow entries and an
 * absolute descriptor over it. Only when every step succeeds are the attributes set, and that is
 * what Get() reports.
 */
#include "reporter/engines/system/os/NamedObjects_win.h"

#include <cstddef>
#include <cstring>
#include <cwchar>

#include "common/win/Ntdll_win.h"

namespace ruvex {
namespace {

// The list is built through ntdll, which every process has loaded from its
// start: a launch that only starts a browser then loads no security library
// (under wine three more DLLs at each start).
using TOpenProcessToken = LONG(NTAPI*)(HANDLE process, ACCESS_MASK access, HANDLE* token);
using TQueryToken = LONG(NTAPI*)(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* out, ULONG size, ULONG* needed);
using TCreateDescriptor = LONG(NTAPI*)(PSECURITY_DESCRIPTOR descriptor, ULONG revision);
using TCreateAcl = LONG(NTAPI*)(PACL acl, ULONG size, ULONG revision);
using TAddAllowedAce = LONG(NTAPI*)(PACL acl, ULONG revision, ACCESS_MASK mask, PSID sid);
using TSetDacl = LONG(NTAPI*)(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present, PACL acl, BOOLEAN defaulted);

constexpr ACCESS_MASK kSynchronizeOnly = 0x4, kFullAccess = 0x1fffff;

// Fixed fields up to SubAuthority (8 bytes) plus four per sub-authority: everyone and system, with
// one each, take 12 bytes.
std::size_t SidLength(const SID& sid) { return offsetof(SID, SubAuthority) + sid.SubAuthorityCount * sizeof(DWORD); }

// The SID of the process's user, as the token gives it; empty when unknown.
std::vector<std::uint32_t> CurrentUserSid() {
  static const auto openToken = kelvane::NtdllFunction<TOpenProcessToken>("NtOpenProcessToken");
  static const auto queryToken = kelvane::NtdllFunction<TQueryToken>("NtQueryInformationToken");
  HANDLE token = nullptr;
  if (!openToken || !queryToken || openToken(GetCurrentProcess(), TOKEN_QUERY, &token) != 0) return {};
  TWinHandle owned(token);
  std::vector<std::uint32_t> buffer(64);  // TOKEN_USER and its SID, DWORD-aligned
  ULONG needed = 0;
  auto query = [&] {
    return queryToken(token, TokenUser, buffer.data(), static_cast<ULONG>(buffer.size() * 4), &needed);
  };
  // Too small a buffer reports the bytes needed; it grows to those in DWORDs plus one (300 bytes
  // gives 76 DWORDs), and a second failure gives up.
  if (query() != 0) {
    buffer.resize(needed / 4 + 1);
    if (query() != 0) return {};
  }
  const auto* sid = static_cast<const SID*>(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  const std::size_t length = SidLength(*sid);
  // Whole DWORDs, rounded up: a 28-byte SID takes 7.
  std::vector<std::uint32_t> copy((length + 3) / 4);
  std::memcpy(copy.data(), sid, length);
  return copy;
}

}  // namespace

std::wstring ProcessObjectName(const wchar_t* stem, DWORD processId) {
  wchar_t id[16];
  // A DWORD takes at most 8 hex digits; id 4660 with stem "x" gives "x$1234".
  std::swprintf(id, 16, L"%lx", static_cast<unsigned long>(processId));
  return std::wstring(stem) + L"$" + id;
}

TNamedObjectSecurity::TNamedObjectSecurity() {
  static const auto createDescriptor = kelvane::NtdllFunction<TCreateDescriptor>("RtlCreateSecurityDescriptor");
  static const auto createAcl = kelvane::NtdllFunction<TCreateAcl>("RtlCreateAcl");
  static const auto addAllowed = kelvane::NtdllFunction<TAddAllowedAce>("RtlAddAccessAllowedAce");
  static const auto setDacl = kelvane::NtdllFunction<TSetDacl>("RtlSetDaclSecurityDescriptor");
  // Each early return leaves attributes_ zeroed, so Get() stays nullptr.
  if (!createDescriptor || !createAcl || !addAllowed || !setDacl) return;
  std::vector<std::uint32_t> user = CurrentUserSid();
  if (user.empty()) return;
  SID everyone{SID_REVISION, 1, SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}};
  SID system{SID_REVISION, 1, SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}};
  const struct {
    PSID sid;
    ACCESS_MASK mask;
  } aces[] = {{&everyone, kSynchronizeOnly}, {&system, kFullAccess}, {user.data(), kFullAccess}};

  // The ACL header plus, per entry, the ACE fields before SidStart and the whole SID; acl_ holds
  // it in DWORDs.
  std::size_t aclSize = sizeof(ACL);
  for (const auto& ace : aces)
    aclSize += offsetof(ACCESS_ALLOWED_ACE, SidStart) + SidLength(*static_cast<const SID*>(ace.sid));
  acl_.assign((aclSize + 3) / 4, 0);
  auto* acl = reinterpret_cast<PACL>(acl_.data());
  if (createAcl(acl, static_cast<ULONG>(acl_.size() * 4), ACL_REVISION) != 0) return;
  for (const auto& ace : aces)
    if (addAllowed(acl, ACL_REVISION, ace.mask, ace.sid) != 0) return;
  // The descriptor points into acl_, which must not be resized while the descriptor is in use.
  if (createDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) != 0 || setDacl(&descriptor_, TRUE, acl, FALSE) != 0)
    return;
  // Set only here: a non-null lpSecurityDescriptor is what Get() tests.
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

}  // namespace ruvex
