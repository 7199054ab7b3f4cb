// Kelvane.exe as shipped (no settings block) and with a block that enables
// the reporter, each waiting in its help for a line of input: the passive
// one has patched nothing and started no thread of its own; the enabled one
// has its thread-creation hooks in place and its handling thread running.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::wstring BuildPath(const std::string& relative) {
  const char* root = std::getenv("KELVANE_BINARY_DIR");
  std::wstring path = L"Z:";
  for (char c : std::string(root ? root : "") + "/" + relative) path.push_back(c == '/' ? L'\\' : wchar_t(c));
  return path;
}

// The program, waiting in its help with its input open and its output
// drained; ended when the test is done.
class TWaitingProgram {
 public:
  explicit TWaitingProgram(const std::wstring& exe) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    CreatePipe(&inputRead_, &inputWrite_, &inherit, 0);
    SetHandleInformation(inputWrite_, HANDLE_FLAG_INHERIT, 0);
    CreatePipe(&outputRead_, &outputWrite_, &inherit, 0);  // the help's three lines fit
    SetHandleInformation(outputRead_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead_;
    startup.hStdOutput = startup.hStdError = outputWrite_;
    std::wstring commandLine = L"\"" + exe + L"\" /help";
    started_ = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                              &process_) != 0;
    Sleep(2500);  // start-up done, the help waits for its line
  }
  ~TWaitingProgram() {
    if (started_) {
      TerminateProcess(process_.hProcess, 0);
      WaitForSingleObject(process_.hProcess, 5000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    for (HANDLE pipe : {inputRead_, inputWrite_, outputRead_, outputWrite_}) CloseHandle(pipe);
  }
  bool Started() const { return started_; }
  DWORD Id() const { return process_.dwProcessId; }
  HANDLE Process() const { return process_.hProcess; }

 private:
  HANDLE inputRead_ = nullptr, inputWrite_ = nullptr, outputRead_ = nullptr, outputWrite_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

int ThreadCount(DWORD processId) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == processId) ++count;
  CloseHandle(snapshot);
  return count;
}

// The entry bytes of the functions the reporter patches, as this process
// (which patches nothing) has them and as `process` has them: system
// modules load at the same address in every process of the session.
std::vector<std::string> ChangedEntries(HANDLE process) {
  const std::array<std::pair<const wchar_t*, const char*>, 8> entries{{
      {L"kernel32.dll", "CreateThread"},
      {L"kernel32.dll", "CreateRemoteThread"},
      {L"kernelbase.dll", "CreateRemoteThreadEx"},
      {L"kernel32.dll", "QueueUserWorkItem"},
      {L"user32.dll", "GetMessageW"},
      {L"user32.dll", "GetMessageA"},
      {L"user32.dll", "PeekMessageW"},
      {L"user32.dll", "PeekMessageA"},
  }};
  std::vector<std::string> changed;
  for (const auto& [module, name] : entries) {
    HMODULE handle = LoadLibraryW(module);
    const auto* entry = handle ? reinterpret_cast<const BYTE*>(GetProcAddress(handle, name)) : nullptr;
    if (!entry) continue;
    std::array<BYTE, 16> theirs{};
    SIZE_T read = 0;
    // A module the child has not loaded (its imports are delayed) has nothing to patch.
    if (!ReadProcessMemory(process, entry, theirs.data(), theirs.size(), &read) || read != theirs.size()) continue;
    if (!std::equal(theirs.begin(), theirs.end(), entry)) changed.push_back(name);
  }
  return changed;
}

}  // namespace

TEST(ReporterProgramOnWindows, TheShippedProgramPatchesNothingAndStartsNoThread) {
  TWaitingProgram passive(BuildPath("bin/Kelvane.exe"));
  ASSERT_TRUE(passive.Started());
  EXPECT_EQ(ChangedEntries(passive.Process()), std::vector<std::string>{});
  const int passiveThreads = ThreadCount(passive.Id());

  // The same program with a block that switches the reporter on.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"ruvex-program-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring enabled = folder + L"\\Kelvane.exe", settings = folder + L"\\settings.txt";
  ASSERT_TRUE(CopyFileW(BuildPath("bin/Kelvane.exe").c_str(), enabled.c_str(), FALSE));
  std::ofstream(std::string(settings.begin(), settings.end()), std::ios::binary) << "NoSettings = False\nEnabled = True\n";
  const std::wstring tool = BuildPath("bin/ruvex-settings.exe");
  std::wstring commandLine = L"\"" + tool + L"\" embed \"" + settings + L"\" \"" + enabled + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION embed{};
  ASSERT_TRUE(CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &embed));
  WaitForSingleObject(embed.hProcess, 60000);
  DWORD embedded = 1;
  GetExitCodeProcess(embed.hProcess, &embedded);
  CloseHandle(embed.hProcess);
  CloseHandle(embed.hThread);
  ASSERT_EQ(embedded, 0u);

  {
    TWaitingProgram on(enabled);
    ASSERT_TRUE(on.Started());
    const std::vector<std::string> patched = ChangedEntries(on.Process());
    EXPECT_NE(std::find(patched.begin(), patched.end(), "CreateThread"s), patched.end())
        << "the enabled reporter hooks thread creation";
    const auto messageFunctions = std::count_if(patched.begin(), patched.end(),
                                                [](const std::string& n) { return n.find("Message") != n.npos; });
    EXPECT_EQ(messageFunctions, 0) << "the message functions are patched only while threads are paused";
    EXPECT_GE(ThreadCount(on.Id()), passiveThreads + 1) << "the handling thread runs";
  }
  DeleteFileW(enabled.c_str());
  DeleteFileW(settings.c_str());
  RemoveDirectoryW(folder.c_str());
}
