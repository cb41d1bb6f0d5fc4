/*
 * Starts child processes with their streams connected to pipes, a log file or the null device, and
 * ends or awaits them. spawn_child resolves the program, opens the streams, builds the command
 * line and environment, and passes the process handle and our pipe ends to the ChildProcess. The
 * child's ends are closed here when spawn_child returns, so reading its output ends once the last
 * process holding them is gone. wait and kill both set pid_ to -1 when done, after which wait
 * fails and kill does nothing.
 */
#include "platform/child_process.h"

#include <windows.h>

#include <atomic>

#include "platform/path_rules.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_error.h"

namespace pemrow::platform {
namespace {

// The two ends of one stream. Ours must not reach the child, and theirs must not stay open here
// after the start, or a reader of the output would never see its end.
struct PipeEnds {
  OwnedHandle ours;    // overlapped, for the runtime
  OwnedHandle theirs;  // inheritable, for the child
};

// Anonymous pipes cannot do overlapped I/O, so the child's streams are named pipes with a name
// nobody else uses, taken by their first instance, open to local clients only.
Result<PipeEnds> make_child_pipe(bool child_reads) {
  // The process id separates programs and the counter separates calls, also from several threads:
  // process 4120 makes names ending in 4120-0, then 4120-1.
  static std::atomic<unsigned> counter{0};
  std::wstring name = L"\\\\.\\pipe\\pemrow-child-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter.fetch_add(1));
  PipeEnds ends;
  // The direction is seen from our side: a child that reads needs a pipe we write to, hence
  // outbound. Without security attributes this end is not inheritable.
  ends.ours.reset(::CreateNamedPipeW(name.c_str(),
                                     (child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
                                         FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                     64 * 1024, 64 * 1024, 0, nullptr));
  if (ends.ours.get() == INVALID_HANDLE_VALUE) {
    // INVALID_HANDLE_VALUE is not null, so it is released before the owner could try to close it.
    ends.ours.release();
    return fail(last_windows_error());
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Opening the client end connects the pipe at once, so nobody has to wait for a connection. It
  // is opened without the overlapped flag, since ordinary programs expect to read and write their
  // standard streams synchronously.
  ends.theirs.reset(::CreateFileW(name.c_str(), child_reads ? GENERIC_READ : GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                  0, nullptr));
  if (ends.theirs.get() == INVALID_HANDLE_VALUE) {
    ends.theirs.release();
    return fail(last_windows_error());
  }
  return ends;
}

Result<OwnedHandle> open_inheritable(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Sharing everything lets others read, rename or delete the file while the child still has it
  // open.
  HANDLE handle = ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(last_windows_error());
  return OwnedHandle(handle);
}

// One argument as the C runtime's parser reads it back: quoted when it holds white space or a
// quote (or is empty), backslashes doubled only where they precede a quote.
void append_argument(std::wstring& line, std::wstring_view argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each backslash is doubled and one more escapes the quote itself: one
    // backslash and a quote become three backslashes and a quote. Before any other character the
    // backslashes stay as they were.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Backslashes at the end come before the closing quote, so they are doubled to keep it from
  // being read as escaped. One trailing backslash becomes two.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool is_file(const std::filesystem::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring environment_variable(const wchar_t* name) {
  // This size counts the terminating null, while the second call returns the length without it, so
  // the resize cuts the null off: for C:\Bin, 7 and then 6. An unset variable and an empty one
  // both give an empty string.
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// Our environment with the child's own variables set or replaced (names match without case).
std::wstring environment_block(const ChildSpec& spec) {
  std::wstring block;
  wchar_t* ours = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = ours; entry && *entry; entry += std::wcslen(entry) + 1) {
    std::wstring_view text(entry);
    // The search starts at the second character because Windows keeps entries that begin with an
    // equals sign, such as =C:=C:\Work, whose name is =C: and not empty.
    std::wstring_view name = text.substr(0, text.find(L'=', 1));
    bool replaced = false;
    for (const auto& [set_name, value] : spec.env) {
      std::wstring wide = to_wide(set_name);
      replaced = replaced || (wide.size() == name.size() &&
                              ::CompareStringOrdinal(wide.data(), static_cast<int>(wide.size()), name.data(),
                                                     static_cast<int>(name.size()), TRUE) == CSTR_EQUAL);
    }
    if (!replaced) block.append(text).push_back(L'\0');
  }
  if (ours) ::FreeEnvironmentStringsW(ours);
  for (const auto& [name, value] : spec.env) block.append(to_wide(name + "=" + value)).push_back(L'\0');
  // Each entry ends in a null and one more null ends the block: a lone A=1 is stored as A=1
  // followed by two nulls.
  block.push_back(L'\0');
  return block;
}

}  // namespace

Result<std::filesystem::path> find_program(const std::filesystem::path& program) {
  const std::wstring& text = program.native();
  // A name with a separator or colon is taken as a path and returned without a look at the disk,
  // so a missing file only shows when the process is started.
  if (text.find_first_of(L"\\/:") != std::wstring::npos) return program;
  if (text.empty()) return fail(windows_error(ERROR_FILE_NOT_FOUND));
  std::wstring search = environment_variable(L"PATH");
  // The start moves one past each separator, and after the last folder one past the end, which
  // stops the loop. With C:\a;C:\b it takes the values 0, 5 and 10, against a length of 9.
  for (size_t start = 0; start <= search.size();) {
    size_t end = search.find(L';', start);
    if (end == std::wstring::npos) end = search.size();
    std::filesystem::path folder = search.substr(start, end - start);
    start = end + 1;
    // Only absolute folders, and never the current folder that the system's own search would
    // look in first: a program there would run in place of the one meant.
    if (!is_absolute_path(folder)) continue;
    std::filesystem::path candidate = folder / program;
    if (is_file(candidate)) return candidate;
    // concat changes the candidate itself, so the path returned includes .exe. The exact name is
    // tried first in each folder, before moving to the next.
    if (!program.has_extension() && is_file(candidate.concat(L".exe"))) return candidate;
  }
  return fail(windows_error(ERROR_FILE_NOT_FOUND));
}

// Returns only when the process is gone, as TerminateProcess merely begins the ending. Does
// nothing after a successful wait.
void ChildProcess::kill() {
  if (pid_ <= 0) return;
  // Through the process handle, so a recycled process id can never be hit.
  if (exit_) {
    ::TerminateProcess(exit_.get(), 1);
    ::WaitForSingleObject(exit_.get(), INFINITE);
  }
  pid_ = -1;
}

// Waits without a time limit, so piped output has to be read first or meanwhile: a child blocked
// on a full pipe never exits. On failure pid_ is kept, so kill can still end the child.
Result<ChildExit> ChildProcess::wait() {
  if (pid_ <= 0 || !exit_) return fail(windows_error(ERROR_INVALID_HANDLE));
  if (::WaitForSingleObject(exit_.get(), INFINITE) != WAIT_OBJECT_0) return fail(last_windows_error());
  DWORD code = 0;
  if (!::GetExitCodeProcess(exit_.get(), &code)) return fail(last_windows_error());
  pid_ = -1;
  // Windows exit codes are unsigned, so large ones turn negative here: 0xC0000005 becomes
  // -1073741819.
  return ChildExit{.code = static_cast<int>(code)};
}

// On any failure it returns early, and the local owners give back the handles opened so far.
Result<ChildProcess> spawn_child(const ChildSpec& spec) {
  auto program = find_program(spec.program);
  if (!program) return fail(program.error());

  std::optional<PipeEnds> in, out, err;
  OwnedHandle null_in, log;
  if (spec.feed_stdin) {
    auto made = make_child_pipe(true);
    if (!made) return fail(made.error());
    in = std::move(*made);
  } else {
    // A child that is not fed reads from the null device and meets the end of input at once,
    // instead of using our own standard input.
    auto opened = open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    if (!opened) return fail(opened.error());
    null_in = std::move(*opened);
  }
  if (spec.log_to) {
    // Append access without general write access puts each write at the end of the file, and
    // OPEN_ALWAYS keeps what an existing log already holds.
    auto opened = open_inheritable(spec.log_to->c_str(), FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
    if (!opened) return fail(opened.error());
    log = std::move(*opened);
  } else {
    auto made_out = make_child_pipe(false);
    if (!made_out) return fail(made_out.error());
    auto made_err = make_child_pipe(false);
    if (!made_err) return fail(made_err.error());
    out = std::move(*made_out);
    err = std::move(*made_err);
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in ? in->theirs.get() : null_in.get();
  startup.StartupInfo.hStdOutput = log ? log.get() : out->theirs.get();
  startup.StartupInfo.hStdError = log ? log.get() : err->theirs.get();

  // Only the child's own three handles are inherited, not whatever other threads have made
  // inheritable for their children at the same moment.
  std::vector<HANDLE> inherited = {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput};
  // With a log, output and error are the same handle, which must be listed only once.
  if (startup.StartupInfo.hStdError != startup.StartupInfo.hStdOutput) inherited.push_back(startup.StartupInfo.hStdError);
  // The first call is expected to fail; it is made only to learn the size needed.
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  // Rounded up to whole 8-byte words, which also aligns the buffer: 50 bytes would take 7 words.
  std::vector<std::uint64_t> list_buffer((list_size + 7) / 8);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_buffer.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return fail(last_windows_error());
  // Declared after the buffer and the handle vector, so it is destroyed before them. The list
  // refers to the vector's storage, which must therefore neither move nor go away while the list
  // is in use.
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { ::DeleteProcThreadAttributeList(list); }
  } guard{attributes};
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr))
    return fail(last_windows_error());
  startup.lpAttributeList = attributes;

  // CreateProcessW may write into the command line, so it needs a modifiable string of its own.
  std::wstring command_line;
  append_argument(command_line, program->native());
  for (const auto& argument : spec.args) append_argument(command_line, to_wide(argument));
  // Without variables of its own the child gets a null block below, which means a copy of our
  // environment.
  std::wstring environment = spec.env.empty() ? std::wstring() : environment_block(spec);

  PROCESS_INFORMATION started{};
  // The program is named by its resolved path, so the system's own search (which would look in
  // the current folder first) never runs.
  if (!::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                        environment.empty() ? nullptr : environment.data(), nullptr, &startup.StartupInfo, &started))
    return fail(last_windows_error());
  ::CloseHandle(started.hThread);

  ChildProcess child;
  child.pid_ = static_cast<pid_t>(started.dwProcessId);
  // The process handle is kept open for wait and kill, and while it is open the process id cannot
  // be reused.
  child.exit_.reset(started.hProcess);
  // With a log there are no output pipes, and these members stay empty.
  if (out) child.stdout_ = std::move(out->ours);
  if (err) child.stderr_ = std::move(err->ours);
  if (in) child.stdin_ = std::move(in->ours);
  return child;
}

}  // namespace pemrow::platform
