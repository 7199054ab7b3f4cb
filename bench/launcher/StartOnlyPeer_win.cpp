// The least a launcher can do: start the command line held by the
// environment variable KELVANE_BENCH_COMMAND (verbatim: wine would re-quote
// it as an argument) as Kelvane starts a browser (handles inherited, the
// default error mode, shown normally), close the handles and end without
// waiting.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  wchar_t commandLine[4096];
  const DWORD length = GetEnvironmentVariableW(L"KELVANE_BENCH_COMMAND", commandLine, 4096);
  if (length == 0 || length >= 4096) return 2;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION info{};
  const BOOL created = CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE,
                                      CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                                      &info);
  if (!created) return 1;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return 0;
}
