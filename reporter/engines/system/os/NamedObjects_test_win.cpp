#include "reporter/engines/system/os/NamedObjects_win.h"

#include <gtest/gtest.h>
#include <sddl.h>

namespace ruvex {
namespace {

// The descriptor's access list as the system writes it in its own notation.
std::wstring DaclText(PSECURITY_DESCRIPTOR descriptor) {
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                            &text, nullptr))
    return L"(none)";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

std::wstring UserSidText() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  TWinHandle owned(token);
  unsigned char buffer[256];
  DWORD size = 0;
  wchar_t* text = nullptr;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) ||
      !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
    return {};
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

// Everyone may wait on the objects, the system and the process's user have
// full access: the same list as the system makes of that description.
TEST(NamedObjectSecurity, EveryoneSynchronizesSystemAndUserHaveFullAccess) {
  const std::wstring user = UserSidText();
  ASSERT_FALSE(user.empty());
  PSECURITY_DESCRIPTOR expected = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      (L"D:(A;;0x4;;;WD)(A;;0x1fffff;;;SY)(A;;0x1fffff;;;" + user + L")").c_str(), SDDL_REVISION_1, &expected,
      nullptr));
  TNamedObjectSecurity security;
  ASSERT_NE(security.Get(), nullptr);
  EXPECT_FALSE(security.Get()->bInheritHandle);
  const std::wstring expectedText = DaclText(expected);
  EXPECT_NE(expectedText.find(L";;;WD)(A;;0x1fffff;;;SY)"), std::wstring::npos) << expectedText;
  EXPECT_EQ(DaclText(security.Get()->lpSecurityDescriptor), expectedText);
  LocalFree(expected);

  // An object made with it exists and can be opened again by its user.
  TWinHandle mutex(CreateMutexW(security.Get(), FALSE, L"Local\\KelvaneNamedObjectSecurityTest"));
  ASSERT_TRUE(mutex);
  TWinHandle again(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, L"Local\\KelvaneNamedObjectSecurityTest"));
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace ruvex
