/*
 * Implements the launcher's platform interface on the Win32 API: process and command-line queries,
 * standard input and output, file tests and reads, paths and error text, registry keys, process
 * and shell starts, case mapping and ANSI decoding. Each method wraps one or a few system calls
 * and turns their results into UTF-16 strings, booleans or raw error codes, where a returned code
 * of 0 means success. Registry access is handed to the ntdll-based reader, and ASCII case mapping
 * is done here without USER32. The class keeps no state, and MakeWin32Platform returns a new
 * instance.
 */
#include "launcher/platform/Win32Platform_win.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "common/win/WinHandle_win.h"
#include "common/win/WinText_win.h"
#include "launcher/platform/NativeRegistry_win.h"

namespace kelvane {
namespace {

// The records the launcher fills have these sizes on the shipped 32-bit build.
static_assert(sizeof(void*) != 4 || sizeof(STARTUPINFOW) == 68);
static_assert(sizeof(void*) != 4 || sizeof(SHELLEXECUTEINFOW) == 60);

class Win32Platform : public ILauncherPlatform {
 public:
  // GetModuleFileNameW returns the buffer size when it truncates, so the buffer doubles until the
  // result is shorter: 260, then 520, and so on.
  std::u16string ModuleFileName() override {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n < buffer.size()) return FromWide(buffer.data(), n);
      buffer.resize(buffer.size() * 2);
    }
  }

  std::u16string CommandLine() override {
    const wchar_t* line = GetCommandLineW();
    return FromWide(line, wcslen(line));
  }

  // Returns 0 on success, kNoStandardOutput when there is no usable handle, and a Win32 error code
  // otherwise.
  std::uint32_t WriteStandardOutput(std::u16string_view text) override {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN)
      return kNoStandardOutput;
    DWORD mode = 0;
    // A console gets its output code page; a file or pipe gets the ANSI code page.
    const UINT codePage = GetConsoleMode(out, &mode) ? GetConsoleOutputCP() : CP_ACP;
    const std::string bytes = Encode(text, codePage);
    size_t done = 0;
    // WriteFile may take fewer bytes than offered, so the loop resumes where it stopped; a
    // zero-byte write ends it with ERROR_WRITE_FAULT instead of looping forever.
    while (done < bytes.size()) {
      DWORD written = 0;
      if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr))
        return GetLastError();
      if (written == 0) return ERROR_WRITE_FAULT;
      done += written;
    }
    return 0;
  }

  // Reads and discards one byte at a time up to a newline, so nothing past the line is taken from
  // a pipe; a broken pipe or end of file counts as success.
  std::uint32_t ReadStandardInputLine() override {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    for (;;) {
      char c = 0;
      DWORD got = 0;
      if (!ReadFile(in, &c, 1, &got, nullptr)) {
        const DWORD error = GetLastError();
        return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : error;
      }
      if (got == 0 || c == '\n') return 0;  // end of input, or end of the line
    }
  }

  // A regular file, or a link whose target opens, exists; a directory does not. When the
  // attributes cannot be read for a reason other than a missing or invalid path, a directory
  // search decides.
  bool FileExists(const std::u16string& path) override {
    const DWORD attributes = GetFileAttributesW(Wide(path));
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return LinkTargetOpens(path);
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) return false;
    return ExistsButLocked(path);
  }

  std::uint32_t ReadFileDenyingWriters(const std::u16string& path, std::string& bytes) override {
    // Sharing reading only: the open fails while another handle writes, and no writer can open the
    // file while this one reads.
    TWinHandle file(CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) return GetLastError();
    // Sizes above 0x7FFFFFFF are refused, so the size fits a 32-bit size_t and the DWORD counts
    // below.
    if (size.QuadPart > 0x7FFFFFFF) return ERROR_FILE_TOO_LARGE;
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD got = 0;
      if (!ReadFile(file.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr))
        return GetLastError();
      if (got == 0) break;  // the file shrank meanwhile
      done += got;
    }
    // Trims to what was read, for the case where the file shrank.
    bytes.resize(done);
    return 0;
  }

  // An empty path comes back unchanged without asking the system.
  std::u16string FullPathName(const std::u16string& path) override {
    if (path.empty()) return path;
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD n = GetFullPathNameW(Wide(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // When the buffer is too small, n is the size needed including the terminator, and one retry
    // uses exactly that.
    if (n >= buffer.size()) {
      buffer.resize(n + 1);
      n = GetFullPathNameW(Wide(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    // A failure, or a path that grew again between the calls, returns the input path unchanged.
    return n == 0 || n >= buffer.size() ? path : FromWide(buffer.data(), n);
  }

  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which is therefore released
  // with LocalFree.
  std::u16string SystemErrorText(std::uint32_t code) override {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
            FORMAT_MESSAGE_ARGUMENT_ARRAY,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string message = n ? FromWide(text, n) : std::u16string();
    if (text) LocalFree(text);
    // Trailing CR, LF and spaces are trimmed, so the text can be set inside a sentence.
    while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' '))
      message.pop_back();
    return message;
  }

  std::unique_ptr<IRegistryKey> OpenRegistryKey(RegistryRoot root, const std::u16string& subkey,
                                                std::uint32_t access) override {
    // Every registry read goes through ntdll, not through the registry library.
    return OpenNativeRegistryKey(root, subkey, access);
  }

  bool CreateChildProcess(const ProcessStartRequest& request) override {
    // Windows refuses a process with neither program nor command line; say
    // so without asking (some implementations of the API crash on it).
    if (request.commandLine.empty()) return false;
    // CreateProcessW may write into the command line, so it gets its own copy.
    std::vector<wchar_t> commandLine(request.commandLine.begin(), request.commandLine.end());
    // CreateProcessW takes a null-terminated string, so the copy gets its terminator.
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = request.startupFlags;
    startup.wShowWindow = request.showWindow;
    PROCESS_INFORMATION info{};
    const BOOL created = CreateProcessW(nullptr, commandLine.data(),
                                        nullptr, nullptr, request.inheritHandles, request.creationFlags, nullptr,
                                        WideOrNull(request.currentDirectory), &startup, &info);
    // The child runs on alone: both handles close at once and nothing waits for it.
    if (created) {
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
    }
    return created != FALSE;
  }

  // The result of ShellExecuteExW is not reported to the caller.
  void RequestShellExecute(const ShellExecuteRequest& request) override {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = request.mask;
    info.lpVerb = WideOrNull(request.verb);
    info.lpFile = WideOrNull(request.file);
    info.lpParameters = WideOrNull(request.parameters);
    info.lpDirectory = WideOrNull(request.directory);
    info.nShow = request.show;
    ShellExecuteExW(&info);
  }

  // Compares in the user's default locale with case ignored, so Ü matches ü.
  bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b) override {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, reinterpret_cast<const wchar_t*>(a.data()),
                          static_cast<int>(a.size()), reinterpret_cast<const wchar_t*>(b.data()),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
  }

  // ASCII letters change case alike under every locale, so ASCII text (INI
  // names, most paths) needs no USER32, which then loads only for other text.
  std::u16string UpperCase(std::u16string_view text) override {
    std::u16string out(text);
    if (IsAscii(out))
      ShiftAsciiLetters(out, u'a', u'z', u'A');
    else
      CharUpperBuffW(reinterpret_cast<wchar_t*>(out.data()), static_cast<DWORD>(out.size()));
    return out;
  }

  std::u16string LowerCase(std::u16string_view text) override {
    std::u16string out(text);
    if (IsAscii(out))
      ShiftAsciiLetters(out, u'A', u'Z', u'a');
    else
      CharLowerBuffW(reinterpret_cast<wchar_t*>(out.data()), static_cast<DWORD>(out.size()));
    return out;
  }

  std::u16string DecodeAnsi(std::string_view bytes) override {
    if (bytes.empty()) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(n, u'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                        reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
  }

  std::uint32_t AnsiCodePage() override { return GetACP(); }

  void ShowErrorBox(const std::u16string& title, const std::u16string& text) override {
    // Task-modal with no owner, so the calling thread's top-level windows are disabled until the
    // box is closed.
    MessageBoxW(nullptr, Wide(text), Wide(title), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  }

 private:
  static bool IsAscii(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
  }

  // Moves each code unit in first..last by target - first: with a..z and A, q becomes Q;
  // everything else stays.
  static void ShiftAsciiLetters(std::u16string& text, char16_t first, char16_t last, char16_t target) {
    for (char16_t& c : text)
      if (c >= first && c <= last) c = static_cast<char16_t>(c - first + target);
  }

  // The first call measures the encoded length and the second fills a string of exactly that size;
  // empty input returns early, since a zero-length conversion counts as a failure.
  static std::string Encode(std::u16string_view text, UINT codePage) {
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int n = WideCharToMultiByte(codePage, 0, wide, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(codePage, 0, wide, static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
  }

  // A link exists when its target opens for reading, or is only locked.
  static bool LinkTargetOpens(const std::u16string& path) {
    TWinHandle file(
        CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // A sharing violation still shows that the target exists, even though it cannot be opened now.
    return file || GetLastError() == ERROR_SHARING_VIOLATION;
  }

  // The attributes could not be read: a directory search still sees a file
  // that is locked or whose attributes we may not read.
  static bool ExistsButLocked(const std::u16string& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Wide(path), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    // A directory found by the search does not count as a file.
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
};

}  // namespace

// Each call returns its own new instance.
std::unique_ptr<ILauncherPlatform> MakeWin32Platform() { return std::make_unique<Win32Platform>(); }

}  // namespace kelvane
