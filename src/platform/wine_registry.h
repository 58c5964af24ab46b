// On POSIX the machine registry is the one of the Wine prefix that FS2002
// was installed into, if any: the folder named by WINEPREFIX, else ".wine"
// in the user's home folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace platform {

// The Wine prefix folder, or empty when there is none.
std::string wine_prefix();

// read_machine_registry_text (registry.h) on the prefix's "system.reg": the
// key's 32-bit view ("Software\Wow6432Node\..." in a prefix of
// "#arch=win64"), then its own, each value's text taken by the rule of
// Windows' calls. Returns false when the key is in neither view (or there
// is no prefix, or its "system.reg" is not a regular file: a FIFO is not
// waited on). The file is read a line at a time; a line longer than any a
// value could be read from is passed over without being held.
// With `read` (when not null), tells there the prefix, its registry file
// and the views consulted.
bool read_wine_registry_text(const char* key, const char* value, char* buffer, std::size_t size,
                             RegistryRead* read);

// The same lookup in the text of a "system.reg"; exposed for tests.
bool find_registry_text(std::string_view registry, const char* key, const char* value, char* buffer,
                        std::size_t size);

}  // namespace platform
