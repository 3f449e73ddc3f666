/*
 * Keeps one process-wide map from (folded type, id) to a byte view. Each lookup, registration and
 * removal folds the type name first, then works under the store's mutex. An entry either borrows
 * the caller's bytes or holds its own copy, and lookups return the view alike for both.
 */
#include "platform/sys/program_resources.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform {
namespace {

std::string FoldType(std::string_view type) {
    std::string folded(type);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

struct Entry {
    std::span<const uint8_t> bytes;
    std::shared_ptr<std::vector<uint8_t>> owned;  // set for copies the store keeps
};

struct Store {
    std::mutex mutex;
    std::map<std::pair<std::string, int>, Entry> entries;
};

// Built on first use, so registrars in other translation units may run in any order.
Store& TheStore() {
    // Never deleted, so lookups still work while static objects are being destroyed at exit.
    static Store* store = new Store();
    return *store;
}

}  // namespace

std::span<const uint8_t> FindProgramResource(std::string_view type, int id) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto it = store.entries.find({FoldType(type), id});
    if (it == store.entries.end())
        return {};
    return it->second.bytes;
}

void RegisterProgramResource(std::string_view type, int id, std::span<const uint8_t> bytes) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    // The null owner replaces any earlier one, so a copy held under the same key is freed here.
    store.entries[{FoldType(type), id}] = Entry{bytes, nullptr};
}

void AddProgramResource(std::string_view type, int id, std::vector<uint8_t> bytes) {
    auto owned = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    // The span points into the heap vector that `owned` keeps alive, so moving the Entry into the
    // map leaves it valid.
    store.entries[{FoldType(type), id}] = Entry{std::span<const uint8_t>(*owned), owned};
}

bool RemoveProgramResource(std::string_view type, int id) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.entries.erase({FoldType(type), id}) > 0;
}

}  // namespace platform
