// Base64 decoding of arbitrary bytes, and a round trip of the same bytes through both
// encoders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/base64_coder.h"

// Aborting is how a broken rule is reported to the fuzzer; returning 0 means the input passed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBase64Coder coder;
    std::vector<uint8_t> out;
    int result = coder.DecodeBytes(data, size, &out);
    // Arbitrary bytes may be refused, so both 0 and 1 are accepted. Four characters carry at most
    // three bytes; the extra 3 allow for an incomplete last group, so 10 input bytes may give up
    // to 9.
    if (result < 0 || result > 1 || out.size() > size / 4 * 3 + 3) {
        std::abort();
    }
    result = coder.DecodeText(std::string(reinterpret_cast<const char*>(data), size), &out);
    if (result < 0 || result > 1) {
        std::abort();
    }

    std::string text;
    std::vector<uint8_t> bytes;
    if (!coder.EncodeText(data, size, &text) || !coder.EncodeBytes(data, size, &bytes)) {
        std::abort();
    }
    // The result code can be ignored, since the comparison below catches a failed decode.
    coder.DecodeText(text, &out);
    if (out != std::vector<uint8_t>(data, data + size)) {
        std::abort();
    }
    coder.DecodeBytes(bytes.data(), bytes.size(), &out);
    if (out != std::vector<uint8_t>(data, data + size)) {
        std::abort();
    }
    return 0;
}
