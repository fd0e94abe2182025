// Starts a Windows program under Wine with the home folder a test chose.
//
// Wine sets %USERPROFILE% itself for every process started from Linux, and
// the user name it derives it from is fixed while its server runs, so tests
// sharing one Wine prefix could not have homes of their own. A process
// started by a Windows process keeps the environment it is given; this one
// sets USERPROFILE from CORVANE_WINE_HOME (a Windows path) and starts
// argv[1] with the remaining arguments, on the same standard handles, and
// ends with its exit status. The program is in a job that ends with this
// process, so a test that kills the launcher ends the program too.
#include <windows.h>

#include <string>

namespace {

// One argument quoted the way the C runtime splits a command line again.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 125;
  wchar_t home[32768];
  DWORD len = ::GetEnvironmentVariableW(L"CORVANE_WINE_HOME", home, 32768);
  if (len > 0 && len < 32768) ::SetEnvironmentVariableW(L"USERPROFILE", home);

  std::wstring line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? L" " : L"") + quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job) ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process))
    return 126;
  if (job) ::AssignProcessToJobObject(job, process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
