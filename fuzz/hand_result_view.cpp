// The hand-result dialog's builders on arbitrary bytes: the first byte picks the chair (as a
// signed value, so -1 and chairs past the table come up), the next two give where the record
// ends and the entry begins; the rest is the record and the entry, each in a buffer of its
// exact length so that a read past either is seen.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/ui/hand_result_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const int chair = static_cast<int8_t>(data[0]);
    size_t split = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
    data += 3;
    size -= 3;
    split = split <= size ? split : size;
    std::vector<uint8_t> record(data, data + split);
    std::vector<uint8_t> entry(data + split, data + size);
    const ResultChair chairs[kResultChairs] = {{"东", 0}, {"南", 1}, {"西", 2}, {"北", 3}};
    HandResultBytes bytes{record.data(), record.size()};
    std::vector<ResultRow> rows = BuildResultRows(bytes, chairs);
    if (rows.size() != kResultChairs) {
        std::abort();
    }
    for (int which : {chair, bytes.Winner(), 0x7fffffff}) {
        FanView view = BuildFanView(bytes, entry.empty() ? nullptr : entry.data(), entry.size(),
                                    which, chairs);
        if (view.rows.size() > 33) {
            std::abort();
        }
    }
    if (SplitFanNames(bytes).size() > 32) {
        std::abort();
    }
    return 0;
}
