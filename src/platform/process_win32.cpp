// Starting programs and writing the registry on Windows, for the tests and
// tools. Every call is a wide one; the callers' text is UTF-8.
#include "platform/process.h"

#include <windows.h>
// after windows.h
#include <psapi.h>

#include <chrono>

namespace platform {
namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), units);
    return result;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), bytes, nullptr,
                            nullptr);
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

HANDLE open_inherited(const std::string& path, bool writing) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::wstring name = path.empty() ? L"NUL" : wide(path);
    return CreateFileW(name.c_str(), writing ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int run_program(const ProgramRun& run, ProgramUsage* usage) {
    std::wstring line;
    append_quoted(&line, wide(run.program));
    for (const std::string& argument : run.arguments) {
        line.push_back(L' ');
        append_quoted(&line, wide(argument));
    }

    // The child inherits this process's environment with the changes made
    // for it; they are taken back afterwards.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const auto& [name, value] : run.environment) {
        const std::wstring wide_name = wide(name);
        saved.emplace_back(wide_name, wide(environment_value(name.c_str())));
        SetEnvironmentVariableW(wide_name.c_str(), value.empty() ? nullptr : wide(value).c_str());
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = open_inherited(run.input_path, false);
    startup.hStdOutput = open_inherited(run.output_path, true);
    startup.hStdError = open_inherited(run.error_path, true);
    PROCESS_INFORMATION process{};
    const auto start = std::chrono::steady_clock::now();
    std::vector<wchar_t> command(line.begin(), line.end());
    command.push_back(L'\0');
    const std::wstring folder = wide(run.working_directory);
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    for (const auto& [name, value] : saved) SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!started) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    if (usage != nullptr) {
        usage->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        PROCESS_MEMORY_COUNTERS counters{};
        if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters)) {
            usage->peak_bytes = counters.PeakWorkingSetSize;
        }
    }
    DWORD status = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &status) != 0;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return known ? static_cast<int>(status) : -1;
}

void set_environment(const char* name, const char* value) {
    SetEnvironmentVariableW(wide(name).c_str(), value[0] == '\0' ? nullptr : wide(value).c_str());
}

std::string environment_value(const char* name) {
    const std::wstring wide_name = wide(name);
    const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) return {};
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
    value.resize(length < needed ? length : 0);
    return utf8(value);
}

bool write_machine_registry_value(const char* key, const char* value, const void* data, std::size_t size,
                                  RegistryType type, RegistryView view) {
    const REGSAM access = KEY_SET_VALUE | (view == RegistryView::bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(key).c_str(), 0, nullptr, 0, access, nullptr, &opened, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    DWORD kind = REG_BINARY;
    std::wstring text;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    DWORD length = static_cast<DWORD>(size);
    if (type != RegistryType::binary) {
        kind = type == RegistryType::text ? REG_SZ : type == RegistryType::expandable_text ? REG_EXPAND_SZ : REG_MULTI_SZ;
        text = wide(std::string(static_cast<const char*>(data), size));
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

bool delete_machine_registry_key(const char* key, RegistryView view) {
    const REGSAM access = view == RegistryView::bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, wide(key).c_str(), access, 0) == ERROR_SUCCESS;
}

}  // namespace platform
