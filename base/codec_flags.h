// Flags of the codec front-ends and of the transform steps' headers.
#pragma once

#include <cstdint>

constexpr uint32_t kCodecEncode = 0x1;   // compress, encipher
constexpr uint32_t kCodecDecode = 0x2;   // decompress, decipher
constexpr uint32_t kCipherOn = 0x100;    // AES; required by CCipherCodec
constexpr uint32_t kCompressOn = 0x400;  // zlib; required by CZlibCodec
constexpr uint32_t kCodecDirectionBits = kCodecEncode | kCodecDecode;
