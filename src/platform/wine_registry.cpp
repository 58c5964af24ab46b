// Reading values from a Wine prefix's "system.reg" as Windows programs read
// them from the registry.
//
// The file holds sections such as
//   #arch=win64
//   [Software\\Wow6432Node\\Microsoft\\Microsoft Games\\Flight Simulator\\8.0] 1700000000
//   "EXE Path"="C:\\Program Files\\Microsoft Games\\FS2002"
//   "Other"=hex:43,00,3a,5c,\ (the line goes on in the next)
//     46,53
// with key and value names compared without regard to case. Strings are
// escaped with backslashes: \\ \" \a \b \e \f \n \r \t \v, up to three
// octal digits, and \x with up to four hex digits for a UTF-16 unit (a
// character beyond the BMP is two of them); other bytes are UTF-8. Data of
// other types is written as hex bytes, continued on the next line after a
// backslash, or as a dword.
//
// The file is read as a stream, a line at a time, with bounded memory: a
// registry of megabytes, or a file that is one endless line, costs reading
// time but never more than a few buffers.
#include "platform/wine_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/folded_text.h"
#include "platform/paths.h"
#include "platform/posix_paths.h"
#include "platform/registry.h"
#include "platform/utf8_text.h"

namespace platform {
namespace {

// No line of a registry that a value the program reads could be on comes
// near this (a key path, or a value of max_path escaped units, is a few KiB
// at most); a longer line is passed over without being held whole.
constexpr std::size_t max_line = 64 * 1024;
constexpr std::size_t read_chunk = 64 * 1024;

constexpr std::uint32_t reg_sz = 1;
constexpr std::uint32_t reg_expand_sz = 2;
constexpr std::uint32_t reg_binary = 3;
constexpr std::uint32_t reg_dword = 4;
constexpr std::uint32_t reg_multi_sz = 7;

bool is_string_type(std::uint32_t type) {
    return type == reg_sz || type == reg_expand_sz || type == reg_multi_sz;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf16le(std::string* bytes, std::uint32_t unit) {
    bytes->push_back(static_cast<char>(unit & 0xFF));
    bytes->push_back(static_cast<char>(unit >> 8));
}

// One character of UTF-8 text at `at` as UTF-16 units; a byte that starts
// no valid character stands for U+FFFD. Leaves `at` after what it used.
void append_utf8_character(std::string_view text, std::size_t* at, std::string* units) {
    const Utf8Character character = utf8_character(text, *at);
    if (character.length == 0) {
        append_utf16le(units, 0xFFFD);
        *at += 1;
        return;
    }
    const std::uint32_t code = character.code;
    if (code >= 0x10000) {
        append_utf16le(units, 0xD800 + ((code - 0x10000) >> 10));
        append_utf16le(units, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        append_utf16le(units, code);
    }
    *at += character.length;
}

// Decodes the escaped text that starts at `at` and ends before `closing`
// (an unescaped '"' or ']') into UTF-16LE units. Leaves `at` just after the
// closing character; false when the line ends first.
bool unescape(std::string_view line, std::size_t* at, char closing, std::string* units) {
    units->clear();
    std::size_t i = *at;
    while (i < line.size()) {
        const char c = line[i];
        if (c == closing) {
            *at = i + 1;
            return true;
        }
        if (c != '\\' || i + 1 >= line.size()) {
            append_utf8_character(line, &i, units);
            continue;
        }
        const char e = line[i + 1];
        i += 2;
        std::uint32_t unit = static_cast<unsigned char>(e);
        switch (e) {
            case 'a': unit = '\a'; break;
            case 'b': unit = '\b'; break;
            case 'e': unit = 0x1B; break;
            case 'f': unit = '\f'; break;
            case 'n': unit = '\n'; break;
            case 'r': unit = '\r'; break;
            case 't': unit = '\t'; break;
            case 'v': unit = '\v'; break;
            case 'x': {
                int digits = 0;
                std::uint32_t value = 0;
                while (digits < 4 && i < line.size() && hex_value(line[i]) >= 0) {
                    value = value * 16 + static_cast<std::uint32_t>(hex_value(line[i++]));
                    ++digits;
                }
                if (digits > 0) unit = value;  // without digits it is an 'x'
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unit = static_cast<std::uint32_t>(e - '0');
                    for (int digits = 1;
                         digits < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7';
                         ++digits) {
                        unit = unit * 8 + static_cast<std::uint32_t>(line[i++] - '0');
                    }
                }
                break;
        }
        append_utf16le(units, unit);
    }
    return false;
}

// UTF-16LE units as UTF-8, up to the first zero unit. False for text that is
// not valid UTF-16 (a lone surrogate), which Windows does not convert.
bool utf8_of_units(std::string_view units, std::string* text) {
    text->clear();
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        std::uint32_t code =
            static_cast<unsigned char>(units[i]) | static_cast<unsigned char>(units[i + 1]) << 8;
        if (code == 0) break;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 3 >= units.size()) return false;
            const std::uint32_t low = static_cast<unsigned char>(units[i + 2]) |
                                      static_cast<unsigned char>(units[i + 3]) << 8;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        append_utf8(code, text);
    }
    return true;
}

bool same_name(std::string_view units, std::string_view name) {
    std::string text;
    return utf8_of_units(units, &text) && same_folded(text, name);
}

// Appends the hex bytes of `text` ("43,00,3a,\"); sets `continued` when
// they go on in the next line. False when the text is not hex bytes.
bool append_hex_bytes(std::string_view text, std::string* bytes, bool* continued) {
    *continued = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == ',') {
            ++i;
        } else if (c == '\\' && text.find_first_not_of(" \t", i + 1) == std::string_view::npos) {
            *continued = true;
            return true;
        } else if (i + 1 < text.size() && hex_value(c) >= 0 && hex_value(text[i + 1]) >= 0) {
            bytes->push_back(static_cast<char>(hex_value(c) * 16 + hex_value(text[i + 1])));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// The data of one value as the registry holds it.
struct ValueData {
    bool present = false;
    std::uint32_t type = 0;
    std::string bytes;  // string types: UTF-16LE units with their terminator
    bool too_long = false;
};

// Parses the data after `"Name"=` into `data`; false when it is malformed
// (Wine then drops the value). Sets `continued` for hex data that goes on.
bool parse_value(std::string_view text, ValueData* data, bool* continued) {
    *continued = false;
    data->bytes.clear();
    auto string_data = [&](std::size_t quote, std::uint32_t type) {
        std::size_t at = quote + 1;
        data->type = type;
        if (!unescape(text, &at, '"', &data->bytes)) return false;
        append_utf16le(&data->bytes, 0);
        return true;
    };
    if (text.substr(0, 1) == "\"") return string_data(0, reg_sz);
    if (text.substr(0, 5) == "str:\"") return string_data(4, reg_sz);
    if (text.substr(0, 8) == "str(2):\"") return string_data(7, reg_expand_sz);
    if (text.substr(0, 8) == "str(7):\"") return string_data(7, reg_multi_sz);
    if (text.substr(0, 6) == "dword:") {
        std::uint32_t value = 0;
        std::size_t i = 6;
        for (; i < text.size() && i < 14 && hex_value(text[i]) >= 0; ++i) {
            value = value * 16 + static_cast<std::uint32_t>(hex_value(text[i]));
        }
        if (i == 6) return false;
        data->type = reg_dword;
        for (int k = 0; k < 4; ++k) data->bytes.push_back(static_cast<char>(value >> (8 * k)));
        return true;
    }
    std::size_t bytes_at = 0;
    if (text.substr(0, 4) == "hex:") {
        data->type = reg_binary;
        bytes_at = 4;
    } else if (text.substr(0, 4) == "hex(") {
        const std::size_t close = text.find("):", 4);
        if (close == std::string_view::npos || close == 4 || close > 12) return false;
        data->type = 0;
        for (std::size_t i = 4; i < close; ++i) {
            if (hex_value(text[i]) < 0) return false;
            data->type = data->type * 16 + static_cast<std::uint32_t>(hex_value(text[i]));
        }
        bytes_at = close + 2;
    } else {
        return false;
    }
    return append_hex_bytes(text.substr(bytes_at), &data->bytes, continued);
}

// Which views a key has: a key under "Software" has a 32-bit view of its
// own in a 64-bit prefix, "Software\Wow6432Node\...", which 32-bit programs
// (FS2002 and its installer) see and read first.
constexpr std::size_t view32 = 0;
constexpr std::size_t view64 = 1;

// What the lookup of one value has found so far, as the lines go by.
struct RegistryLookup {
    std::array<std::string, 2> keys;  // by view; the 32-bit one empty when the key has none
    std::string value;
    bool win64 = false;  // the prefix's "#arch=win64"
    int section = -1;    // the view whose key the lines are in, or -1
    std::array<bool, 2> key_found{};
    std::array<ValueData, 2> data;
    int continuing = -1;  // the view whose hex data goes on in the next line
};

RegistryLookup make_lookup(std::string_view key, std::string_view value) {
    RegistryLookup lookup;
    lookup.keys[view64] = std::string(key);
    lookup.value = std::string(value);
    const std::size_t slash = key.find('\\');
    if (slash != std::string_view::npos && same_folded(key.substr(0, slash), "Software")) {
        lookup.keys[view32] =
            std::string(key.substr(0, slash + 1)) + "Wow6432Node" + std::string(key.substr(slash));
    }
    return lookup;
}

// Takes one line of the file; `whole` is false for a line longer than
// max_line, of which only the start is given.
void take_line(RegistryLookup* lookup, std::string_view line, bool whole) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lookup->continuing >= 0) {
        ValueData& data = lookup->data[static_cast<std::size_t>(lookup->continuing)];
        bool continued = false;
        if (!whole || !append_hex_bytes(line, &data.bytes, &continued)) data.too_long = true;
        // Data far longer than any value read is not kept.
        if (data.bytes.size() > max_line) {
            data.too_long = true;
            data.bytes.clear();
        }
        if (!continued) lookup->continuing = -1;
        return;
    }
    if (line.empty()) return;
    if (line.substr(0, 6) == "#arch=") {
        lookup->win64 = line.substr(6) == "win64";
        return;
    }
    std::string name;
    std::size_t at = 1;
    if (line[0] == '[') {
        lookup->section = -1;
        if (!whole || !unescape(line, &at, ']', &name)) return;
        for (std::size_t view : {view32, view64}) {
            if (!lookup->keys[view].empty() && same_name(name, lookup->keys[view])) {
                lookup->section = static_cast<int>(view);
                lookup->key_found[view] = true;
            }
        }
        return;
    }
    if (lookup->section < 0 || line[0] != '"') return;
    if (!unescape(line, &at, '"', &name) || !same_name(name, lookup->value)) return;
    ValueData& data = lookup->data[static_cast<std::size_t>(lookup->section)];
    data = ValueData{};
    if (line.substr(at, 1) != "=") return;
    bool continued = false;
    if (!whole) {
        data.present = true;
        data.too_long = true;
    } else if (parse_value(line.substr(at + 1), &data, &continued)) {
        data.present = true;
        if (continued) lookup->continuing = lookup->section;
    }
}

// The text of a value's data as a program reading it into a buffer of
// max_path characters gets it (see read_machine_registry_text): empty when
// it has none, or when the text does not fit `size` bytes with its
// terminator.
std::string text_of(const ValueData& data, std::size_t size) {
    std::string text;
    if (!data.present || data.too_long) return text;
    if (is_string_type(data.type)) {
        if (data.bytes.size() > 2 * max_path) return text;
        std::size_t units = data.bytes.size() / 2;
        std::size_t end = 0;
        while (end < units && (data.bytes[2 * end] != 0 || data.bytes[2 * end + 1] != 0)) ++end;
        // Data that fills the buffer without a terminator loses its last unit.
        if (end == max_path) --end;
        units = end;
        if (!utf8_of_units(std::string_view(data.bytes).substr(0, 2 * units), &text)) text.clear();
    } else {
        if (data.bytes.size() > max_path) return text;
        std::size_t end = data.bytes.find('\0');
        if (end == std::string::npos) end = data.bytes.size();
        if (end == max_path) --end;
        text = data.bytes.substr(0, end);
    }
    if (text.size() >= size) text.clear();
    return text;
}

// The lookup's answer: false when the key is in no view; otherwise the
// text of the first view whose value gives one, into `buffer`. With `read`,
// notes there every view consulted.
bool finish_lookup(const RegistryLookup& lookup, char* buffer, std::size_t size,
                   RegistryRead* read) {
    const bool has_view32 = lookup.win64 && !lookup.keys[view32].empty();
    std::string text;
    bool found = false;
    if (read != nullptr) read->win64 = lookup.win64;
    for (std::size_t view : {view32, view64}) {
        if (view == view32 && !has_view32) continue;
        const ValueData& data = lookup.data[view];
        std::string view_text = text_of(data, size);
        if (read != nullptr) {
            read->views.push_back(RegistryViewRead{
                view == view32 ? "32-bit" : "64-bit", lookup.keys[view], lookup.key_found[view],
                lookup.key_found[view] && data.present, view_text});
        }
        if (!lookup.key_found[view]) continue;
        found = true;
        text = std::move(view_text);
        if (!text.empty()) {
            if (read != nullptr) read->view_used = static_cast<int>(read->views.size()) - 1;
            break;
        }
    }
    if (!found) return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

// Cuts the registry's text, handed over in pieces of any size, into lines
// for the lookup. A line longer than max_line is held only up to there.
struct RegistryLines {
    explicit RegistryLines(RegistryLookup* lookup) : lookup(lookup) {}
    RegistryLookup* lookup;
    std::string line;
    bool whole = true;  // false once the line has grown past max_line

    void feed(std::string_view rest) {
        for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;
             rest.remove_prefix(end + 1)) {
            if (whole) line.append(rest.substr(0, std::min(end, max_line + 1 - line.size())));
            take_line(lookup, std::string_view(line).substr(0, max_line),
                      whole && line.size() <= max_line);
            line.clear();
            whole = true;
        }
        if (whole) line.append(rest.substr(0, std::min(rest.size(), max_line + 1 - line.size())));
        whole = whole && line.size() <= max_line;
    }
    // The last line, when the text does not end with a line end.
    void finish() {
        if (!line.empty())
            take_line(lookup, std::string_view(line).substr(0, max_line),
                      whole && line.size() <= max_line);
    }
};

// The prefix folder the environment names, and the variable that names it.
std::string named_prefix(const char** named_by) {
    *named_by = "";
    if (const char* named = std::getenv("WINEPREFIX"); named != nullptr && named[0] != '\0') {
        *named_by = "WINEPREFIX";
        return named;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        *named_by = "HOME";
        return std::string(home) + "/.wine";
    }
    return {};
}

}  // namespace

std::string wine_prefix() {
    const char* named_by = "";
    std::string prefix = named_prefix(&named_by);
    struct stat info {};
    if (prefix.empty() || stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return prefix;
}

bool find_registry_text(std::string_view registry, const char* key, const char* value, char* buffer,
                        std::size_t size) {
    if (size == 0) return false;
    RegistryLookup lookup = make_lookup(key, value);
    RegistryLines lines(&lookup);
    lines.feed(registry);
    lines.finish();
    return finish_lookup(lookup, buffer, size, nullptr);
}

bool read_wine_registry_text(const char* key, const char* value, char* buffer, std::size_t size,
                             RegistryRead* read) {
    const std::string prefix = wine_prefix();
    if (read != nullptr) {
        read->wine_prefix = named_prefix(&read->wine_prefix_named_by);
        read->wine_prefix_found = !prefix.empty();
        if (!prefix.empty()) read->registry_file = prefix + "/system.reg";
    }
    if (prefix.empty() || size == 0) return false;
    // Only a regular file is read: a FIFO or a device in its place is
    // passed over without waiting on it.
    const int descriptor = posix::open_regular_file(AT_FDCWD, (prefix + "/system.reg").c_str());
    if (descriptor < 0) return false;
    if (read != nullptr) read->registry_file_read = true;
    FileGuard file(fdopen(descriptor, "rb"));
    if (!file) {
        close(descriptor);
        return false;
    }

    RegistryLookup lookup = make_lookup(key, value);
    RegistryLines lines(&lookup);
    std::array<char, read_chunk> chunk{};
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0;) {
        lines.feed(std::string_view(chunk.data(), got));
    }
    lines.finish();
    return finish_lookup(lookup, buffer, size, read);
}

}  // namespace platform
