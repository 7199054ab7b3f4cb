// The Win32 implementation against the real (wine) registry and file system.
#include "launcher/platform/Win32Platform_win.h"
#include "common/win/WinText_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/text/Utf.h"
#include "launcher/platform/CommandLine.h"
#include "launcher/platform/Files.h"
#include "launcher/platform/LauncherError.h"
#include "launcher/platform/Registry.h"

namespace kelvane {
namespace {

using kelvane::Wide;

// The process id keeps the keys and folders of concurrent test runs apart.
std::u16string Id() { return U16(std::to_string(GetCurrentProcessId())); }

class Win32PlatformTest : public ::testing::Test {
 protected:
  // Each test gets a fresh platform and a temporary folder named after the process id.
  void SetUp() override {
    platform = MakeWin32Platform();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder = std::u16string(reinterpret_cast<char16_t*>(temp)) + u"kelvane-platform-" + Id();
    CreateDirectoryW(Wide(folder), nullptr);
  }
  // Deletes only the paths recorded in created; RemoveDirectoryW fails on a folder that still
  // holds anything.
  void TearDown() override {
    for (const std::u16string& f : created) DeleteFileW(Wide(f));
    RemoveDirectoryW(Wide(folder));
  }
  // Writes content to a new file in the test folder, replacing any old one, and records its path
  // for TearDown.
  std::u16string WriteFile(const std::u16string& name, const std::string& content) {
    const std::u16string path = folder + u"\\" + name;
    HANDLE h = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(h);
    created.push_back(path);
    return path;
  }

  std::unique_ptr<ILauncherPlatform> platform;
  std::u16string folder;
  std::vector<std::u16string> created;
};

// Builds a key under HKEY_CURRENT_USER with a string, an expandable string, a DWORD and two
// subkeys, then reads it back through the platform's registry helpers.
TEST_F(Win32PlatformTest, RegistryStringsTypesAndNamesFromTheRoot) {
  const std::u16string keyName = u"Software\\KelvaneTest\\" + Id();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Wide(keyName), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string text = u"\"C:\\Program Files\\b\\browser.exe\" \"%1\"";
  // The byte count includes the terminating null: (size + 1) * 2 bytes of UTF-16.
  RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), (text.size() + 1) * 2);
  const std::u16string expand = u"%SystemRoot%\\x.exe";
  RegSetValueExW(key, L"Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand.c_str()),
                 (expand.size() + 1) * 2);
  const DWORD count = 7;
  RegSetValueExW(key, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof(count));
  HKEY child = nullptr;
  RegCreateKeyExW(key, L"FirstChild", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr);
  RegCloseKey(child);
  RegCreateKeyExW(key, L"SecondChild", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr);
  RegCloseKey(child);
  RegCloseKey(key);

  constexpr auto HKCU = RegistryRoot::CurrentUser;
  EXPECT_EQ(ReadKeyString(*platform, HKCU, keyName, u""), text);
  // A leading backslash names the same key, counted from the user's root and not from the absolute
  // registry path.
  EXPECT_EQ(ReadKeyString(*platform, HKCU, u"\\" + keyName, u""), text);  // counts from the root
  EXPECT_EQ(ReadKeyString(*platform, HKCU, keyName, u"Expand"), expand);  // unexpanded
  EXPECT_EQ(ReadKeyString(*platform, HKCU, keyName, u"NoSuchValue"), u"");
  // A missing value and a missing key both read as empty text, not as errors.
  EXPECT_EQ(ReadKeyString(*platform, HKCU, keyName + u"\\Missing", u""), u"");
  try {
    // A REG_DWORD read as a string must raise ERegistryError naming the value.
    ReadKeyString(*platform, HKCU, keyName, u"Count");
    ADD_FAILURE() << "a DWORD read as a string must raise";
  } catch (const ERegistryError& e) {
    EXPECT_EQ(e.Message(), u"Invalid data type for 'Count'");
  }
  EXPECT_TRUE(KeyExists(*platform, HKCU, keyName));
  EXPECT_FALSE(KeyExists(*platform, HKCU, keyName + u"\\Missing"));

  const auto opened = OpenKeyReadOnly(*platform, HKCU, keyName);
  ASSERT_TRUE(opened);
  // The expected list is both the creation order and the alphabetical order of the two names.
  EXPECT_EQ(opened->SubkeyNames(), (std::vector<std::u16string>{u"FirstChild", u"SecondChild"}));
  // A lone backslash opens the user's root itself, whose subkeys include Software.
  const auto root = OpenKeyReadOnly(*platform, HKCU, u"\\");
  ASSERT_TRUE(root);
  const auto top = root->SubkeyNames();
  EXPECT_NE(std::find(top.begin(), top.end(), u"Software"), top.end());
  // The merged classes root must list at least one name.
  EXPECT_FALSE(OpenKeyReadOnly(*platform, RegistryRoot::ClassesRoot, u"\\")->SubkeyNames().empty());

  RegDeleteTreeW(HKEY_CURRENT_USER, Wide(keyName));
}

// The classes root is the user's classes over the machine's: a class of
// either is found, the user's value wins where both have the key, and the
// root lists the names of both once.
TEST_F(Win32PlatformTest, ClassesRootIsTheUsersClassesOverTheMachines) {
  // Three class names made unique per process: one only in the user's classes, one only in the
  // machine's, one in both.
  const std::u16string userOnly = u"KelvaneUserClass" + Id(), machineOnly = u"KelvaneMachineClass" + Id(),
                       both = u"KelvaneSharedClass" + Id();
  // Creates Software\Classes\name\shell\open\command under the given root, with text as its
  // default value.
  const auto write = [](HKEY root, const std::u16string& name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, Wide(u"Software\\Classes\\" + name + u"\\shell\\open\\command"), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), (text.size() + 1) * 2);
    RegCloseKey(key);
  };
  write(HKEY_CURRENT_USER, userOnly, u"user.exe");
  // The machine entries go under HKEY_LOCAL_MACHINE, which the classes root merges below the
  // user's.
  write(HKEY_LOCAL_MACHINE, machineOnly, u"machine.exe");
  write(HKEY_CURRENT_USER, both, u"user-wins.exe");
  write(HKEY_LOCAL_MACHINE, both, u"machine-loses.exe");

  constexpr auto HKCR = RegistryRoot::ClassesRoot;
  EXPECT_EQ(ReadKeyString(*platform, HKCR, userOnly + u"\\shell\\open\\command", u""), u"user.exe");
  EXPECT_EQ(ReadKeyString(*platform, HKCR, machineOnly + u"\\shell\\open\\command", u""), u"machine.exe");
  // Both parts hold this key, and the user's value must win.
  EXPECT_EQ(ReadKeyString(*platform, HKCR, both + u"\\shell\\open\\command", u""), u"user-wins.exe");
  EXPECT_FALSE(KeyExists(*platform, HKCR, u"KelvaneNoSuchClass" + Id()));
  // The merged root must list each test class exactly once, the shared one included; a failure
  // prints the name in UTF-8.
  const auto names = OpenKeyReadOnly(*platform, HKCR, u"\\")->SubkeyNames();
  for (const std::u16string& name : {userOnly, machineOnly, both})
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << Utf16ToUtf8(name);

  // Cleanup deletes each class from every root it was written to.
  for (const std::u16string& name : {userOnly, both}) RegDeleteTreeW(HKEY_CURRENT_USER, Wide(u"Software\\Classes\\" + name));
  for (const std::u16string& name : {machineOnly, both})
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, Wide(u"Software\\Classes\\" + name));
}

// Only regular files count: a directory, a missing file, a missing folder and an invalid name all
// give false.
TEST_F(Win32PlatformTest, FileExistsFollowsTheRules) {
  const std::u16string file = WriteFile(u"page.html", "<html></html>");
  EXPECT_TRUE(platform->FileExists(file));
  EXPECT_FALSE(platform->FileExists(folder));                       // a directory
  EXPECT_FALSE(platform->FileExists(folder + u"\\missing.html"));
  EXPECT_FALSE(platform->FileExists(folder + u"\\no\\such\\dir.html"));
  // The character < is not allowed in a Windows file name, so this path fails as invalid rather
  // than as missing.
  EXPECT_FALSE(platform->FileExists(folder + u"\\bad<name.html"));

  // A file held open without sharing still exists, and cannot be read.
  const std::u16string locked = WriteFile(u"locked.ini", "[Paths]\r\nBrowser=3\r\n");
  // Share mode 0 denies every other open, so the platform's read must fail while holder stays
  // open.
  HANDLE holder = CreateFileW(Wide(locked), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(platform->FileExists(locked));
  try {
    ReadWholeFile(*platform, locked);
    ADD_FAILURE() << "a locked file must not be read";
  } catch (const EFileOpenError& e) {
    // The message must begin with the quoted path, with the system's text for the error after it.
    const std::u16string expectedStart = u"Cannot open file \"" + locked + u"\". ";
    EXPECT_EQ(e.Message().substr(0, expectedStart.size()), expectedStart);
    EXPECT_GT(e.Message().size(), expectedStart.size()) << "the system's message text follows";
  }
  CloseHandle(holder);

  // A writer that shares reading is refused too: other writers are denied.
  HANDLE writer = CreateFileW(Wide(locked), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  std::string bytes;
  // ReadFileDenyingWriters shares reading only, so the open writer makes it fail with
  // ERROR_SHARING_VIOLATION as its result.
  EXPECT_EQ(platform->ReadFileDenyingWriters(locked, bytes), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
  CloseHandle(writer);
  // With the writer closed the same read succeeds and returns the bytes written earlier, CRLFs
  // intact.
  EXPECT_EQ(platform->ReadFileDenyingWriters(locked, bytes), 0u);
  EXPECT_EQ(bytes, "[Paths]\r\nBrowser=3\r\n");
}

// Wine keeps no Windows links of its own: it shows the host's symbolic links.
// So the links are made on the host side, through wine's path mapping.
std::string HostPath(const std::u16string& path) {
  using ToUnix = char* (*)(const wchar_t*);
  // The lookup finds nothing outside wine, and then no host path and no link can be made.
  const auto toUnix =
      reinterpret_cast<ToUnix>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!toUnix) return {};
  char* unixPath = toUnix(Wide(path));
  std::string result = unixPath ? unixPath : "";
  // The name comes back on the process heap and is freed there.
  HeapFree(GetProcessHeap(), 0, unixPath);
  return result;
}

// True when a directory search sees the path; MakeHostLink polls with it for the link to appear.
bool Listed(const std::u16string& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(Wide(path), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// Wine runs a host program detached from the handle it returns, so the
// link's arrival is polled for.
bool MakeHostLink(const std::u16string& link, const std::u16string& target) {
  // Both paths go in single quotes for sh, so spaces in them do not split the arguments.
  const std::string command = "ln -s '" + HostPath(target) + "' '" + HostPath(link) + "'";
  // The shell is started through wine's Z: drive.
  std::u16string commandLine = u"Z:\\bin\\sh -c \"" + U16(command) + u"\"";
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, const_cast<wchar_t*>(Wide(commandLine)), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info))
    return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // Polls up to 250 times at 20 ms, about five seconds in all, before giving up.
  for (int i = 0; i < 250 && !Listed(link); ++i) Sleep(20);
  return Listed(link);
}

// A link to an existing file counts as existing; a link whose target was deleted does not.
TEST_F(Win32PlatformTest, LinksAreFollowed) {
  const std::u16string target = WriteFile(u"target.html", "x");
  const std::u16string link = folder + u"\\link.html";
  const std::u16string dangling = folder + u"\\dangling.html";
  ASSERT_TRUE(MakeHostLink(link, target));
  const std::u16string doomed = WriteFile(u"doomed.html", "y");
  ASSERT_TRUE(MakeHostLink(dangling, doomed));
  DeleteFileW(Wide(doomed));  // leaves the link pointing nowhere
  // Recorded after the links exist, so TearDown deletes them and the folder can be removed.
  created.push_back(link);
  created.push_back(dangling);
  EXPECT_TRUE(platform->FileExists(link));
  EXPECT_FALSE(platform->FileExists(dangling));
}

// Checks path, module and command-line queries, case mapping, ANSI decoding and error text against
// the running system.
TEST_F(Win32PlatformTest, ParametersTextAndStreams) {
  // A relative name resolves to a full path that still ends with that name.
  EXPECT_EQ(platform->FullPathName(u"x.ini").back(), u'i');
  const std::u16string module = platform->ModuleFileName();
  EXPECT_EQ(platform->LowerCase(module.substr(module.size() - 4)), u".exe");
  EXPECT_FALSE(SplitCommandLine(platform->CommandLine()).empty());

  // Letters beyond ASCII match ignoring case, while a longer string with the same start does not.
  EXPECT_TRUE(platform->SameTextIgnoringCase(u"Ünïcode Help", u"üNÏCODE hELP"));
  EXPECT_FALSE(platform->SameTextIgnoringCase(u"help", u"help:x"));
  EXPECT_EQ(platform->UpperCase(u"ére\u0439"), u"ÉRE\u0419");
  EXPECT_EQ(platform->LowerCase(u"ÉRE"), u"ére");
  // The expected decoding holds only for code page 1252, so it is checked only there.
  if (platform->AnsiCodePage() == 1252) EXPECT_EQ(platform->DecodeAnsi("\x80\xE9"), u"\u20AC\u00E9");
  EXPECT_FALSE(platform->SystemErrorText(ERROR_ACCESS_DENIED).empty());

  // The test's output is a file here, so writing succeeds.
  EXPECT_EQ(platform->WriteStandardOutput(u"platform test output\r\n"), 0u);
}

// ASCII text takes a shortcut past USER32: it must map exactly as USER32 does.
TEST_F(Win32PlatformTest, AsciiCaseMatchesTheSystemMapping) {
  // Every code unit from 0 to 127, controls and punctuation included, must come out as
  // CharUpperBuffW and CharLowerBuffW give it.
  std::u16string ascii;
  for (char16_t c = 0; c < 0x80; ++c) ascii.push_back(c);
  for (const std::u16string& text : {ascii, std::u16string(u"[Paths] HtmlFile=C:\\Site\\Index.HTML")}) {
    std::u16string upper = text, lower = text;
    CharUpperBuffW(reinterpret_cast<wchar_t*>(upper.data()), static_cast<DWORD>(upper.size()));
    CharLowerBuffW(reinterpret_cast<wchar_t*>(lower.data()), static_cast<DWORD>(lower.size()));
    EXPECT_EQ(platform->UpperCase(text), upper);
    EXPECT_EQ(platform->LowerCase(text), lower);
  }
  EXPECT_EQ(platform->UpperCase(u""), u"");
  // One character above 0x7F sends the whole string to the system mapping, which maps its ASCII
  // letters as well.
  EXPECT_EQ(platform->UpperCase(u"path\\ère.html"), u"PATH\\ÈRE.HTML");  // one non-ASCII letter: the system's mapping
}

// CreateChildProcess reports only whether the process started, without waiting for it to end.
TEST_F(Win32PlatformTest, StartsProcessesWithoutWaiting) {
  ProcessStartRequest request;
  request.commandLine = u"cmd.exe /c exit 0";
  request.startupFlags = STARTF_USESHOWWINDOW;
  request.showWindow = SW_HIDE;
  request.creationFlags = CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS;
  EXPECT_TRUE(platform->CreateChildProcess(request));
  // A program that does not exist must fail, even behind a leading space and quotes.
  request.commandLine = u" \"" + folder + u"\\nothing.exe\"";
  EXPECT_FALSE(platform->CreateChildProcess(request));
  // An empty command line is refused before CreateProcessW is ever called.
  request.commandLine.clear();
  EXPECT_FALSE(platform->CreateChildProcess(request));
}

}  // namespace
}  // namespace kelvane
