/*
 * Turns a line-based text description into files and folders under a root folder. Statements that
 * name a file or folder act at once, except `facility` and `text`, which open a pending file that
 * later lines fill. At most one facility and one text file are pending at a time. A pending text
 * file ends at the next non-blank statement line, a pending facility at the next statement that
 * names a file or folder, and both are written when the description ends. Errors from any
 * statement are rethrown with the number of the line.
 */
#include "scenery/scenery_description.h"

#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "scenery/scenery_writer.h"

namespace scenery {
namespace {

// A facility file being filled: its header fields and the record bytes that follow them.
// `chain_end` is cleared by `no-end`, and `truncate_at` is set by `truncate`.
struct PendingFacility {
    std::string path;
    Bytes records;
    HeaderFields header;
    bool chain_end = true;
    std::optional<std::size_t> truncate_at;
};

// A text file whose lines are still coming.
struct PendingText {
    std::string path;
    std::string text;
};

// Does nothing when no text file is pending. The reset after writing means a second call cannot
// write the file again.
void finish(std::optional<PendingText>& pending, const std::string& root) {
    if (!pending) return;
    write_file(root + "/" + pending->path, Bytes(pending->text.begin(), pending->text.end()));
    pending.reset();
}

// Lays the file out as header, records and then the end mark, and only then truncates, so a cut
// can fall inside the end mark. A cut at or past the size leaves the file whole. Example: with a
// 168-byte header, one airport of 80 bytes and the 8-byte end mark make 256, and `truncate 170`
// keeps 170.
void finish(std::optional<PendingFacility>& pending, const std::string& root) {
    if (!pending) return;
    Bytes bytes = facility_header(pending->header);
    bytes.insert(bytes.end(), pending->records.begin(), pending->records.end());
    if (pending->chain_end) add_chain_end(bytes);
    if (pending->truncate_at && *pending->truncate_at < bytes.size())
        bytes.resize(*pending->truncate_at);
    write_file(root + "/" + pending->path, bytes);
    pending.reset();
}

// Base 0 makes a 0x prefix read as hex and a leading 0 as octal. A word that is not a number makes
// std::stoull throw, and the caller reports that with the line number.
std::uint64_t number(std::istringstream& words) {
    std::string word;
    if (!(words >> word)) throw std::runtime_error("a number is missing");
    return std::stoull(word, nullptr, 0);
}

double real(std::istringstream& words) {
    std::string word;
    if (!(words >> word)) throw std::runtime_error("a number is missing");
    return std::stod(word);
}

std::string word(std::istringstream& words) {
    std::string text;
    if (!(words >> text)) throw std::runtime_error("a word is missing");
    return text;
}

// A path: in double quotes when it holds spaces, or, where it is the last
// thing on the line, the rest of the line.
std::string path_word(std::istringstream& words, bool rest_of_line) {
    // Leading blanks are skipped so that peek sees the path's first character. A quoted path runs
    // to the next quote, and the quotes are not kept.
    words >> std::ws;
    std::string path;
    if (words.peek() == '"') {
        words.get();
        std::getline(words, path, '"');
    } else if (rest_of_line) {
        // The caller has already cut off any comment, so only trailing blanks and a CR need
        // trimming.
        std::getline(words, path);
        while (!path.empty() && (path.back() == ' ' || path.back() == '\t' || path.back() == '\r'))
            path.pop_back();
    } else {
        // In the middle of a line an unquoted path is one word, so paths with spaces need quotes
        // there.
        words >> path;
    }
    // An empty result, such as from a bare "" or from nothing left on the line, is refused.
    if (path.empty()) throw std::runtime_error("a path is missing");
    return path;
}

Airport airport(std::istringstream& words) {
    Airport result;
    result.ident = word(words);
    result.latitude = real(words);
    result.longitude = real(words);
    result.elevation = real(words);
    return result;
}

void facility_statement(PendingFacility& facility, const std::string& verb,
                        std::istringstream& words) {
    Bytes& records = facility.records;
    if (verb == "airport" || verb == "airport-position-first") {
        // The third argument is true only for airport-position-first, which puts the position
        // sub-record before the identifier.
        add_airport(records, airport(words), verb != "airport");
    } else if (verb == "ident-only") {
        add_airport_record(records, {identifier_subrecord(word(words))});
    } else if (verb == "position-only") {
        const double latitude = real(words);
        const double longitude = real(words);
        add_airport_record(records, {position_subrecord(latitude, longitude, real(words))});
    } else if (verb == "record") {
        const auto type = static_cast<std::uint32_t>(number(words));
        // The payload is that many 0x33 bytes. The type is read in its own statement first, so the
        // two numbers are taken in the order they are written.
        add_record(records, type, Bytes(number(words), 0x33));
    } else if (verb == "loop-record") {
        // A length of 2^32 - 8 brings the next offset back to this record.
        const std::size_t at = add_record(records, 2, {});
        put_u32(records, at + 4, 0xFFFFFFF8u);
    } else if (verb == "loop-subrecord") {
        // An empty payload with a declared length of 2^32 - 8, placed after an ordinary identifier
        // sub-record.
        Subrecord looping = other_subrecord(0x00010099, 0);
        looping.has_length = true;
        looping.length = 0xFFFFFFF8u;
        add_airport_record(records, {identifier_subrecord(word(words)), looping});
    } else if (verb == "header") {
        const std::string field = word(words);
        const std::uint64_t value = number(words);
        HeaderFields& header = facility.header;
        if (field == "format") {
            // Each value is cut to the width of its field, so `header format 0x12345` stores
            // 0x2345.
            header.format = static_cast<std::uint16_t>(value);
        } else if (field == "signature") {
            header.signature = static_cast<std::uint32_t>(value);
        } else if (field == "marker") {
            header.section_marker = static_cast<std::uint32_t>(value);
        } else if (field == "required") {
            header.required = static_cast<std::uint32_t>(value);
        } else if (field == "first") {
            header.first_record_offset = static_cast<std::uint32_t>(value);
        } else {
            throw std::runtime_error("unknown header field " + field);
        }
    } else if (verb == "no-end") {
        facility.chain_end = false;
    } else if (verb == "truncate") {
        // Only shortens: finish leaves a file alone when it is already this short.
        facility.truncate_at = number(words);
    } else {
        throw std::runtime_error("unknown statement " + verb);
    }
}

}  // namespace

void build_from_description(const std::string& description, const std::string& root) {
    std::istringstream lines(description);
    std::string line;
    std::optional<PendingFacility> pending;
    std::optional<PendingText> text;
    int line_number = 0;
    while (std::getline(lines, line)) {
        ++line_number;
        // Lines ended with CR LF read the same as lines ended with LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line of a text file is taken whole, '#' and all.
        if (const std::size_t bar = line.find_first_not_of(" \t");
            text && bar != std::string::npos && line[bar] == '|') {
            text->text += line.substr(bar + 1) + "\r\n";
            continue;
        }
        // On all other lines a '#' ends the line wherever it stands, inside quotes too.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string verb;
        // Blank and comment-only lines are skipped before the text file is finished, so they may
        // sit between its lines.
        if (!(words >> verb)) continue;
        // Any other statement, a facility statement included, ends the pending text file.
        finish(text, root);
        try {
            if (verb == "hostile") {
                // Statements that write files finish the pending facility first, so later facility
                // statements cannot reach it.
                finish(pending, root);
                const std::string folder = root + "/" + path_word(words, true);
                for (const auto& [name, bytes] : hostile_files())
                    write_file(folder + "/" + name, bytes);
                // Folders named like facility files are entered, not read.
                std::filesystem::create_directories(path_of(folder + "/folder.bgl"));
                write_file(folder + "/folder.bgl/inside.bgl", facility_file({{"INSD", 7, 7, 7}}));
            } else if (verb == "scenery") {
                finish(pending, root);
                const std::string kind = word(words);
                // The seed is the line number, so the same description gives the same bytes.
                const std::size_t size = number(words);
                write_file(
                    root + "/" + path_word(words, true),
                    ordinary_scenery_file(kind, size, static_cast<std::uint32_t>(line_number)));
            } else if (verb == "costly") {
                finish(pending, root);
                const std::string shape = word(words);
                const std::size_t size = number(words);
                write_file(root + "/" + path_word(words, true), costly_facility_file(shape, size));
            } else if (verb == "facility" || verb == "file" || verb == "dir" || verb == "link" ||
                       verb == "text") {
                finish(pending, root);
                const std::string path =
                    path_word(words, verb == "facility" || verb == "dir" || verb == "text");
                if (verb == "text") {
                    text = PendingText{path, {}};
                } else if (verb == "facility") {
                    pending = PendingFacility{path, {}, {}, true, std::nullopt};
                } else if (verb == "file") {
                    const std::size_t size = number(words);
                    std::uint64_t seed = line_number;
                    // A seed is read only when something other than blanks is left; otherwise the
                    // line number seeds the noise.
                    if (words >> std::ws && !words.eof()) seed = number(words);
                    write_file(root + "/" + path, noise(size, static_cast<std::uint32_t>(seed)));
                } else if (verb == "dir") {
                    std::filesystem::create_directories(path_of(root + "/" + path));
                } else {
                    const std::filesystem::path link = path_of(root + "/" + path);
                    std::filesystem::create_directories(link.parent_path());
                    // The target is stored as written, not joined to the root, so a relative
                    // target is resolved from the link's folder.
                    std::filesystem::create_directory_symlink(path_of(path_word(words, true)),
                                                              link);
                }
            } else if (pending) {
                facility_statement(*pending, verb, words);
            } else {
                throw std::runtime_error(verb + " outside a facility file");
            }
        } catch (const std::exception& error) {
            throw std::runtime_error("line " + std::to_string(line_number) + ": " + error.what());
        }
    }
    // Whatever is still pending when the description ends is written last, the facility before the
    // text file.
    finish(pending, root);
    finish(text, root);
}

}  // namespace scenery
