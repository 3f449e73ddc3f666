// The hall's command line on arbitrary text: the stored fields keep their limits, and a line
// built from them reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/hall/hall_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    HallCommandLine line;
    const int count = ParseHallCommandLine(text, 21417, &line);
    if (count < 1 || count > kHallFieldsSplit) {
        std::abort();
    }
    if (count < kHallFieldsMin) {
        if (line.field_count != 0) {
            std::abort();
        }
        return 0;
    }
    if (line.field_count != count || line.server_host.size() > 31 || line.title.size() > 127 ||
        line.port == 0) {
        std::abort();
    }
    if (line.server_host.find('|') != std::string::npos ||
        line.title.find('|') != std::string::npos) {
        return 0;  // cannot be: split at every '|'
    }
    const std::string built = BuildHallCommandLine(line);
    HallCommandLine again;
    if (ParseHallCommandLine(built, 21417, &again) != 15 || BuildHallCommandLine(again) != built) {
        std::abort();
    }
    return 0;
}
