// Reading streams, the same on both systems.
#include "platform/files.h"
#include "platform/last_failure.h"

namespace platform {

std::size_t read_stream(std::FILE* file, void* bytes, std::size_t size, Failure* failure) {
    const std::size_t done = std::fread(bytes, 1, size, file);
    if (done < size && std::ferror(file) != 0) tell_failure(failure, last_failure());
    return done;
}

}  // namespace platform
