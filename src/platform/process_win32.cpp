// Starting programs and writing the registry on Windows, for the tests and
// tools. Every call is a wide one; the callers' text is UTF-8.
#include "platform/process.h"

#include <windows.h>
// after windows.h
#include <psapi.h>

#include <array>
#include <chrono>
#include <thread>

#include "platform/interrupts.h"

namespace platform {
namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call only measures the units, and the second
// fills a string of that size. Empty input returns at once. A conversion that reports zero units
// gives an empty string.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                            units);
    return result;
}

// Does the reverse of wide: it measures the UTF-8 bytes first, then fills a string of that size. A
// failed measurement gives an empty string.
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                            bytes, nullptr, nullptr);
    }
    return result;
}

// Quotes one argument the way the C runtime splits command lines.
void append_quoted(std::wstring* line, const std::wstring& argument) {
    line->push_back(L'"');
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
            line->append(backslashes * 2 + 1, L'\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        line->push_back(c);
    }
    line->append(backslashes, L'\\');
    line->push_back(L'"');
}

// The handle is inheritable so that CreateProcessW, called with bInheritHandles TRUE, passes it on
// to the child. An empty path opens the NUL device. Writing creates or truncates the file; reading
// needs an existing one. On failure it returns INVALID_HANDLE_VALUE, which callers check before
// closing.
HANDLE open_inherited(const std::string& path, bool writing) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::wstring name = path.empty() ? L"NUL" : wide(path);
    return CreateFileW(name.c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A pseudo console (Windows 10 1809 and later, and Wine), looked up when
// needed so that the tests still start where there is none.
using PseudoConsole = void*;
using CreatePseudoConsoleCall = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ClosePseudoConsoleCall = void(WINAPI*)(PseudoConsole);
constexpr DWORD_PTR pseudo_console_attribute = 0x00020016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE

// Looks up an export of kernel32 by name and gives null when that export is absent. The cast goes
// through void* to turn the looked-up address into the wanted function type.
template <typename Call>
Call kernel_call(const char* name) {
    return reinterpret_cast<Call>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// A pseudo console whose screen is read into `shown` by a thread of its own
// until the console is closed.
class Terminal {
public:
    // Both calls must resolve, or it returns false. The console reads from the first pipe, whose
    // write end is kept as input_write_, and writes to the second, whose read end is kept as
    // output_read_. On any failure after a pipe is made, the destructor closes the kept ends.
    bool open() {
        create_ = kernel_call<CreatePseudoConsoleCall>("CreatePseudoConsole");
        close_ = kernel_call<ClosePseudoConsoleCall>("ClosePseudoConsole");
        if (create_ == nullptr || close_ == nullptr) return false;
        HANDLE input_read = nullptr;
        HANDLE output_write = nullptr;
        if (!CreatePipe(&input_read, &input_write_, nullptr, 0)) return false;
        if (!CreatePipe(&output_read_, &output_write, nullptr, 0)) {
            CloseHandle(input_read);
            return false;
        }
        const bool created =
            SUCCEEDED(create_(COORD{120, 40}, input_read, output_write, 0, &console_));
        // The console holds its own copies.
        CloseHandle(input_read);
        CloseHandle(output_write);
        if (!created) return false;
        // Reads until ReadFile fails or returns zero bytes, which happens once close_ has ended
        // the console's side of the pipe. shown_ is written only by this thread, so it must not be
        // read until close() has joined it.
        reader_ = std::thread([this] {
            std::array<char, 4096> chunk{};
            DWORD got = 0;
            while (ReadFile(output_read_, chunk.data(), chunk.size(), &got, nullptr) && got > 0)
                shown_.append(chunk.data(), got);
        });
        return true;
    }
    // Null until open succeeds and again after close().
    PseudoConsole console() const { return console_; }
    // Closes the console and returns what it showed.
    std::string close() {
        // The console must be closed before the join, or the reader would block in ReadFile
        // forever. A second call finds console_ null and reader_ not joinable, and returns the
        // same text.
        if (console_ != nullptr) close_(console_);
        console_ = nullptr;
        if (reader_.joinable()) reader_.join();
        return shown_;
    }
    // Joins the reader through close() before closing the pipe ends it may still be reading.
    ~Terminal() {
        close();
        if (input_write_ != nullptr) CloseHandle(input_write_);
        if (output_read_ != nullptr) CloseHandle(output_read_);
    }

private:
    CreatePseudoConsoleCall create_ = nullptr;
    ClosePseudoConsoleCall close_ = nullptr;
    PseudoConsole console_ = nullptr;
    HANDLE input_write_ = nullptr;
    HANDLE output_read_ = nullptr;
    std::thread reader_;
    std::string shown_;
};

}  // namespace

// Returns the child's exit code. It returns -1 when output_on_terminal is set, when the pseudo
// console or its attribute list can't be made, when the process doesn't start, or when the exit
// code can't be read. The Terminal's destructor cleans up on every early return.
int run_program(const ProgramRun& run, ProgramUsage* usage) {
    std::wstring line;
    // The program is quoted as the first token, so "C:\a b\x.exe" and argument y give "C:\a
    // b\x.exe" "y".
    append_quoted(&line, wide(run.program));
    for (const std::string& argument : run.arguments) {
        line.push_back(L' ');
        append_quoted(&line, wide(argument));
    }

    Terminal terminal;
    const bool with_terminal = !run.terminal_path.empty();
    if (run.output_on_terminal || (with_terminal && !terminal.open())) return -1;
    std::vector<char> attributes;
    if (with_terminal) {
        SIZE_T size = 0;
        // This call, made without a list, only reports the size the list needs; its failure is
        // expected.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        PseudoConsole console = terminal.console();
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
            !UpdateProcThreadAttribute(list, 0, pseudo_console_attribute, console, sizeof console,
                                       nullptr, nullptr)) {
            return -1;
        }
    }

    // The child inherits this process's environment with the changes made
    // for it; they are taken back afterwards.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const auto& [name, value] : run.environment) {
        const std::wstring wide_name = wide(name);
        // Each old value is read before the change so the loop below can put it back.
        saved.emplace_back(wide_name, wide(environment_value(name.c_str())));
        // An empty value removes the variable rather than setting it empty.
        SetEnvironmentVariableW(wide_name.c_str(), value.empty() ? nullptr : wide(value).c_str());
    }

    STARTUPINFOEXW startup{};
    // cb tells CreateProcessW whether to read the extended structure, which only matters when the
    // attribute list is attached.
    startup.StartupInfo.cb = with_terminal ? sizeof startup : sizeof startup.StartupInfo;
    startup.lpAttributeList =
        with_terminal ? reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data()) : nullptr;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    // A path that can't be opened leaves INVALID_HANDLE_VALUE here, and the process is still
    // started.
    startup.StartupInfo.hStdInput = open_inherited(run.input_path, false);
    startup.StartupInfo.hStdOutput = open_inherited(run.output_path, true);
    startup.StartupInfo.hStdError = open_inherited(run.error_path, true);
    // Without a terminal of its own the program gets no console at all.
    const DWORD flags = with_terminal ? EXTENDED_STARTUPINFO_PRESENT : DETACHED_PROCESS;
    PROCESS_INFORMATION process{};
    const auto start = std::chrono::steady_clock::now();
    // CreateProcessW may write into its command line, so it gets a writable, terminated copy.
    std::vector<wchar_t> command(line.begin(), line.end());
    command.push_back(L'\0');
    const std::wstring folder = wide(run.working_directory);
    // A null environment makes the child copy this process's current one, which is why the changes
    // are applied just before this call. An empty working_directory leaves the child in this
    // process's current folder.
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &process);
    // The old values are restored whether or not the start succeeded.
    for (const auto& [name, value] : saved)
        SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    // Only this process's copies are closed; the child holds its own.
    for (HANDLE handle : {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput,
                          startup.StartupInfo.hStdError}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (with_terminal)
        DeleteProcThreadAttributeList(
            reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data()));
    if (!started) return -1;
    // The deadline's count is used as milliseconds; zero or less waits without limit.
    const DWORD waited =
        run.deadline.count() > 0 ? static_cast<DWORD>(run.deadline.count()) : INFINITE;
    const bool overdue = WaitForSingleObject(process.hProcess, waited) == WAIT_TIMEOUT;
    if (overdue) {
        // The second wait makes sure the process has really ended before its times and exit code
        // are read; its exit code is then 1.
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    if (usage != nullptr) {
        usage->overdue = overdue;
        // Wall time is counted from just before CreateProcessW, so it includes any kill after the
        // deadline.
        usage->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        PROCESS_MEMORY_COUNTERS counters{};
        if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters)) {
            usage->peak_bytes = counters.PeakWorkingSetSize;
        }
        FILETIME created{};
        FILETIME ended{};
        FILETIME kernel{};
        FILETIME user{};
        if (GetProcessTimes(process.hProcess, &created, &ended, &kernel, &user)) {
            // 100-nanosecond intervals.
            const auto seconds_of = [](const FILETIME& time) {
                // The high and low halves form one 64-bit count that is divided into seconds, so
                // 15,000,000 ticks give 1.5.
                return static_cast<double>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 |
                                           time.dwLowDateTime) /
                       1e7;
            };
            usage->cpu_seconds = seconds_of(kernel) + seconds_of(user);
        }
    }
    DWORD status = 0;
    // The exit code is cast to int, so a status such as 0xC0000005 comes back as -1073741819.
    const bool known = GetExitCodeProcess(process.hProcess, &status) != 0;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (with_terminal) {
        // The child has ended, so closing the console lets the reader reach the end of its pipe
        // and be joined.
        const std::string shown = terminal.close();
        // The screen text replaces any earlier file at terminal_path; if the file can't be opened,
        // the text is dropped.
        HANDLE file = open_inherited(run.terminal_path, true);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) {
            WriteFile(file, shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    return known ? static_cast<int>(status) : -1;
}

void set_environment(const char* name, const char* value) {
    // value must not be null; an empty value removes the variable.
    SetEnvironmentVariableW(wide(name).c_str(), value[0] == '\0' ? nullptr : wide(value).c_str());
}

// The first call reports the size including the terminator, and the second the length without it,
// so "abc" gives needed 4 and length 3. If the value grew between the calls, length is not below
// needed and the result is empty. An unset variable and an empty one both give "".
std::string environment_value(const char* name) {
    const std::wstring wide_name = wide(name);
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) return {};
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    value.resize(length < needed ? length : 0);
    return utf8(value);
}

// The ownership and attribute calls have no Windows form here: each returns false and leaves its
// outputs untouched.
bool file_owner(const std::string&, std::uint32_t*, std::uint32_t*) { return false; }
bool set_file_owner(const std::string&, std::uint32_t, std::uint32_t) { return false; }
bool set_link_owner(const std::string&, std::uint32_t, std::uint32_t) { return false; }

bool file_attribute(const std::string&, const char*, std::string*) { return false; }
bool set_file_attribute(const std::string&, const char*, const std::string&) { return false; }

std::uint64_t this_process_id() { return GetCurrentProcessId(); }

// False when the token can't be opened or its elevation can't be queried.
bool this_process_elevated() {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL read =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return read != 0 && elevation.TokenIsElevated != 0;
}

// Runs the console interrupt handler for Ctrl+C on a thread of its own. This thread polls every
// millisecond until the handler holds the interrupt or its thread ends.
void interrupt_this_process() {
    HANDLE handler = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            interrupts::take_console_event(CTRL_C_EVENT);
            return 0;
        },
        nullptr, 0, nullptr);
    // If no thread can be made, nothing is delivered.
    if (handler == nullptr) return;
    // The handler ends the program (and this wait with it), holds the
    // interrupt, or leaves it to the system's default.
    while (!interrupts::held() && WaitForSingleObject(handler, 1) == WAIT_TIMEOUT) {
    }
    CloseHandle(handler);
}

// Opens the key under HKEY_LOCAL_MACHINE, creating it if it is missing, in the 32-bit or 64-bit
// view. Binary data is written as given. Text types are converted from UTF-8 to UTF-16, so "ab" of
// size 2 stores 4 bytes with no terminator, while "ab\0" of size 3 stores 6. A multi-string must
// bring its own separators and final terminators.
bool write_machine_registry_value(const char* key, const char* value, const void* data,
                                  std::size_t size, RegistryType type, RegistryView view) {
    const REGSAM access =
        KEY_SET_VALUE | (view == RegistryView::bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(key).c_str(), 0, nullptr, 0, access, nullptr,
                        &opened, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    DWORD kind = REG_BINARY;
    std::wstring text;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    DWORD length = static_cast<DWORD>(size);
    if (type != RegistryType::binary) {
        kind = type == RegistryType::text              ? REG_SZ
               : type == RegistryType::expandable_text ? REG_EXPAND_SZ
                                                       : REG_MULTI_SZ;
        text = wide(std::string(static_cast<const char*>(data), size));
        // The length is counted before the extra unit is pushed, so that unit is never stored.
        length = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        // The system stores a terminator that follows the data as part of
        // it; one the caller left out stays out.
        text.push_back(L'#');
        bytes = reinterpret_cast<const BYTE*>(text.data());
    }
    const LONG result = RegSetValueExW(opened, wide(value).c_str(), 0, kind, bytes, length);
    RegCloseKey(opened);
    return result == ERROR_SUCCESS;
}

// Deletes the key in the chosen view; the call fails if the key still has subkeys.
bool delete_machine_registry_key(const char* key, RegistryView view) {
    const REGSAM access = view == RegistryView::bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, wide(key).c_str(), access, 0) == ERROR_SUCCESS;
}

struct HeldFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

// Share mode 0 makes other opens of the file fail while it is held. The caller owns the result and
// must pass it to release_file. Null means the file was missing or could not be opened that way.
HeldFile* hold_file(const std::string& path) {
    HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return new HeldFile{handle};
}

// Accepts null.
void release_file(HeldFile* held) {
    if (held == nullptr) return;
    CloseHandle(held->handle);
    delete held;
}

bool make_fifo(const char*) { return false; }
bool make_device(const char*) { return false; }

bool mount_small_file_system(const std::string&, std::uint64_t, std::uint64_t) { return false; }
void unmount_file_system(const std::string&) {}

// Holding and open counting have no form here: these return null or empty, and release_held_files
// ignores its argument.
HeldFiles* hold_files_leaving(std::size_t) { return nullptr; }

void release_held_files(HeldFiles*) {}

bool drop_cached_pages(const std::vector<std::string>&) { return false; }

OpenCount* count_file_opens(const std::vector<std::string>&) { return nullptr; }

std::map<std::string, int> file_opens_counted(OpenCount*) { return {}; }

}  // namespace platform
