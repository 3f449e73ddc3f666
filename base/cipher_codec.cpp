#include "base/cipher_codec.h"

#include "base/aes.h"

namespace {

bool KeyBitsValid(int key_bits) {
    return (key_bits >= 97 && key_bits <= 128) || (key_bits >= 161 && key_bits <= 192) ||
           (key_bits >= 225 && key_bits <= 256);
}

}  // namespace

int CCipherCodec::Process(const uint8_t* key, int key_bits, const uint8_t* input, int length,
                          uint8_t* output, int* output_length, uint32_t flags) {
    const bool encrypt = (flags & kCodecEncode) != 0;
    const int total = AesEcbOutputLength(length);
    const bool valid = (flags & kCipherOn) != 0 && (flags & kCodecDirectionBits) != 0 &&
                       key != nullptr && KeyBitsValid(key_bits) && total != 0 &&
                       (input != nullptr || length == 0) && (encrypt || length % 16 == 0);
    if (!valid) {
        if (output_length != nullptr) {
            *output_length = 0;
        }
        return 0;
    }
    if (output_length != nullptr) {
        *output_length = total;
    }
    if (output == nullptr) {
        return 1;  // a length query needs no key schedule
    }
    CAesCipher cipher;
    if (!cipher.SetKey(key, key_bits)) {
        *output_length = 0;
        return 0;
    }
    if (encrypt) {
        AesEncryptEcb(&cipher, input, length, output, nullptr);
    } else {
        AesDecryptEcb(&cipher, input, length, output, nullptr);
    }
    return 1;
}
