// SplitFields on arbitrary bytes. The first byte chooses the maximum (including 0 and
// negative ones); the rest is the text, up to its first NUL.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    int maximum = static_cast<int8_t>(data[0]) % 48;
    std::string original(reinterpret_cast<const char*>(data + 1), size - 1);
    original.resize(strlen(original.c_str()));  // the text ends at its first NUL
    // Exactly the bytes of the text and its terminator, and exactly `maximum` field slots,
    // so any access past them is caught.
    std::vector<char> buffer(original.begin(), original.end());
    buffer.push_back('\0');
    std::vector<char*> fields(maximum > 0 ? static_cast<size_t>(maximum) : 0);
    char* rest = buffer.data();
    int count = SplitFields(buffer.data(), fields.data(), maximum, &rest);

    if (maximum <= 0) {
        if (count != 0 || rest != nullptr || std::string(buffer.data()) != original) {
            std::abort();
        }
        return 0;
    }
    if (count < 1 || count > maximum) {
        std::abort();
    }
    // Fields follow each other without gaps, each ends at the NUL that replaced a '|', and
    // joined again with '|' (plus the rest) they give back the text.
    const char* begin = buffer.data();
    const char* end = begin + buffer.size();
    const char* expected = begin;
    std::string joined;
    for (int i = 0; i < count; ++i) {
        const char* field = fields[static_cast<size_t>(i)];
        if (field != expected || field < begin || field >= end) {
            std::abort();
        }
        size_t length = strlen(field);
        if (std::memchr(field, '|', length) != nullptr) {
            std::abort();
        }
        joined += (i ? "|" : "") + std::string(field, length);
        expected = field + length + 1;
    }
    if (rest) {
        if (count != maximum || rest != expected || rest >= end) {
            std::abort();
        }
        joined += "|" + std::string(rest);
    } else if (expected != end) {
        std::abort();  // without a rest the last field runs to the end of the text
    }
    if (joined != original) {
        std::abort();
    }
    return 0;
}
