// The rule that makes a folder's identity of what the system tells of it,
// the same on both systems.
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/table_replacement.h"

#include <utility>

#include "platform/folded_text.h"

namespace platform {
namespace {

// 0 and all bits set are what file systems that keep no index give.
bool identifies(std::uint64_t word) { return word != 0 && ~word != 0; }

}  // namespace

bool identity_from(const FolderFacts& facts, FolderIdentity* identity) {
    FolderIdentity found;
    found.volume = facts.volume;
    const auto* id = facts.file_id;
    if (id != nullptr && ((*id)[0] != 0 || (*id)[1] != 0) && (~(*id)[0] != 0 || ~(*id)[1] != 0)) {
        found.index = *id;
    } else if (facts.file_index != nullptr && identifies(*facts.file_index)) {
        found.index = {*facts.file_index, 0};
    } else if (!facts.final_path.empty()) {
        found.final_path = facts.final_path;
    } else {
        return false;
    }
    *identity = std::move(found);
    return true;
}

bool same_file(const char* a, const char* b) {
    FolderIdentity first;
    FolderIdentity second;
    const bool first_there = folder_identity(a, &first);
    const bool second_there = folder_identity(b, &second);
    if (first_there || second_there) return first_there && second_there && first == second;
    const std::string first_path = system_path(find_file_to_replace(a).path.c_str());
    const std::string second_path = system_path(find_file_to_replace(b).path.c_str());
    return !first_path.empty() && same_folded(first_path, second_path);
}

}  // namespace platform
