// The rule that makes a folder's identity of what the system tells of it,
// the same on both systems.
#include "platform/platform.h"

#include <utility>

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

}  // namespace platform
