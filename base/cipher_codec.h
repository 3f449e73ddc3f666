// The cipher front-end that the body transforms and the hall hand-over call by flags.
#pragma once

#include <cstdint>

#include "base/aes.h"
#include "base/codec_flags.h"

class CCipherCodec {
public:
    virtual ~CCipherCodec() = default;

    // AES-ECB of `length` input bytes with a cipher keyed from (key, key_bits). Flags need
    // kCipherOn and a direction bit (kCodecEncode wins when both are set). Sets
    // *output_length to the ECB output length (length - length % 16 + 16) and, when `output`
    // is given, writes the result there; the output needs room for that many bytes.
    // Without `output` only the length is reported. Fails (0, *output_length 0, nothing
    // written) on missing flags, a key that SetKey refuses, a negative length, and, when
    // deciphering, a length that is not a whole number of blocks: no encipherer produces one,
    // and deciphering it would write past a buffer of the input's size. The codec keeps the
    // key schedule and makes it again only when another key comes.
    int Process(const uint8_t* key, int key_bits, const uint8_t* input, int length, uint8_t* output,
                int* output_length, uint32_t flags);
    // The same with a cipher keyed beforehand; an unkeyed or missing cipher fails as a
    // refused key does.
    int Process(const CAesCipher* cipher, const uint8_t* input, int length, uint8_t* output,
                int* output_length, uint32_t flags);

private:
    CAesCipher cipher_;
    uint8_t key_[32] = {};  // the key bytes cipher_ was keyed with
    int key_bits_ = 0;
};
