// Resources compiled into the program: byte blocks found by a type name and a number.
//
// The build embeds the files a manifest lists (pelo_program_resources in cmake/pelo.cmake), so
// they travel inside the executable and cannot go missing. Type names compare without regard
// to ASCII letter case ("sound", "SOUND"); numbers compare exactly. Registering the same
// (type, id) again replaces the earlier entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// The bytes of resource (type, id), empty when there is none. The view stays valid until that
// entry is replaced or removed (never, for embedded resources).
std::span<const uint8_t> FindProgramResource(std::string_view type, int id);

// Registers bytes that outlive the program (static data); they are not copied.
void RegisterProgramResource(std::string_view type, int id, std::span<const uint8_t> bytes);

// Registers a copy of `bytes`, owned by the store (for tests and generated data).
void AddProgramResource(std::string_view type, int id, std::vector<uint8_t> bytes);

// Removes resource (type, id); true when there was one.
bool RemoveProgramResource(std::string_view type, int id);

}  // namespace platform
