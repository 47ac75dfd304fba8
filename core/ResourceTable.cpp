// Lookup in the table of resources compiled into the executable.
#include "core/ResourceTable.h"

#include <cctype>

// A linear scan that returns the first entry whose id matches and whose type, of equal length,
// matches letter by letter regardless of case: "rcdata" finds "RCDATA".
const ResourceEntry* FindResourceEntry(unsigned id, std::string_view type)
{
    for (std::size_t i = 0; i < kResourceCount; ++i) {
        const ResourceEntry& r = kResourceTable[i];
        if (r.id != id)
            continue;
        std::string_view t = r.type;
        if (t.size() != type.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < t.size() && same; ++k)
            same = std::toupper(static_cast<unsigned char>(t[k])) == std::toupper(static_cast<unsigned char>(type[k]));
        if (same)
            return &r;
    }
    return nullptr;
}
