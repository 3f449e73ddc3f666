/*
 * Checks a cipher request and runs it through the AES ECB functions, using either a raw key or a
 * cipher the caller has already keyed. Both Process overloads pass through Valid, then Run, and a
 * refusal reports length 0 with result 0. The raw-key overload remembers its last key, so repeated
 * calls with that key skip the expansion.
 */
#include "base/cipher_codec.h"

#include <cstring>

namespace {

// The key bytes SetKey reads for a valid bit count, else 0.
int KeyBytes(int key_bits) {
    if (key_bits >= 97 && key_bits <= 128) {
        return 16;
    }
    if (key_bits >= 161 && key_bits <= 192) {
        return 24;
    }
    if (key_bits >= 225 && key_bits <= 256) {
        return 32;
    }
    return 0;
}

// Deciphering takes whole blocks only, enciphering any length. A zero output length rules out
// negative and oversized inputs, and null input passes only with length 0.
bool Valid(bool keyed, const uint8_t* input, int length, uint32_t flags) {
    const bool encrypt = (flags & kCodecEncode) != 0;
    return (flags & kCipherOn) != 0 && (flags & kCodecDirectionBits) != 0 && keyed &&
           AesEcbOutputLength(length) != 0 && (input != nullptr || length == 0) &&
           (encrypt || length % 16 == 0);
}

int Run(const CAesCipher& cipher, const uint8_t* input, int length, uint8_t* output,
        int* output_length, uint32_t flags) {
    // The formula is the same in both directions, so 32 input bytes report 48 even when
    // deciphering.
    if (output_length != nullptr) {
        *output_length = AesEcbOutputLength(length);
    }
    if (output == nullptr) {
        return 1;
    }
    if ((flags & kCodecEncode) != 0) {
        AesEncryptEcb(&cipher, input, length, output, nullptr);
    } else {
        AesDecryptEcb(&cipher, input, length, output, nullptr);
    }
    return 1;
}

int Refuse(int* output_length) {
    if (output_length != nullptr) {
        *output_length = 0;
    }
    return 0;
}

}  // namespace

// Changes the stored key and cipher, so one codec must not run this from several threads at once.
int CCipherCodec::Process(const uint8_t* key, int key_bits, const uint8_t* input, int length,
                          uint8_t* output, int* output_length, uint32_t flags) {
    const int key_bytes = KeyBytes(key_bits);
    if (!Valid(key != nullptr && key_bytes != 0, input, length, flags)) {
        return Refuse(output_length);
    }
    // Answered before the key is compared or expanded, so a query leaves the remembered key alone.
    if (output == nullptr) {
        return Run(cipher_, input, length, output, output_length, flags);  // a length query
    }
    // Sizes are compared in bytes, not bits: counts of 100 and 128 both use 16 key bytes and can
    // match.
    const bool same_key = cipher_.IsKeyed() && KeyBytes(key_bits_) == key_bytes &&
                          std::memcmp(key_, key, static_cast<size_t>(key_bytes)) == 0;
    if (!same_key) {
        // Cleared first so that a failed SetKey cannot leave the old key looking current.
        key_bits_ = 0;
        if (!cipher_.SetKey(key, key_bits)) {
            return Refuse(output_length);
        }
        std::memcpy(key_, key, static_cast<size_t>(key_bytes));
        key_bits_ = key_bits;
    }
    return Run(cipher_, input, length, output, output_length, flags);
}

// Only reads the caller's cipher and leaves the remembered key untouched.
int CCipherCodec::Process(const CAesCipher* cipher, const uint8_t* input, int length,
                          uint8_t* output, int* output_length, uint32_t flags) {
    if (!Valid(cipher != nullptr && cipher->IsKeyed(), input, length, flags)) {
        return Refuse(output_length);
    }
    return Run(*cipher, input, length, output, output_length, flags);
}
