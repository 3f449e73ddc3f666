// Size limits shared by the message codecs, the transforms and the socket's reassembly.
#pragma once

// Largest message the library accepts in any form: a reassembly buffer, a transformed body or
// an inflated body. A peer that declares or inflates to more is refused before anything of
// that size is allocated.
constexpr int kMaxMessageSize = 16 * 1024 * 1024;

// Largest chunk of a chunk list (and of one packet): the size of the staging block through
// which the chunk functions copy every chunk.
constexpr int kMaxChunkLength = 4000;
