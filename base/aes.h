// AES (FIPS-197) with 128-, 192- and 256-bit keys, and the ECB mode over whole buffers that the
// message transforms use.
//
// Two implementations give the same bytes: 32-bit lookup tables, which every CPU runs, and the
// AES instructions of x86-64 CPUs that have them (checked at run time), on 256-bit registers
// two blocks at a time where the CPU has VAES and AVX2. A cipher picks its implementation
// when it is made; the default takes the instructions when the CPU has them.
//
// ECB over a buffer of n bytes always yields n - n % 16 + 16 bytes: the full blocks in order,
// then one last block holding the remaining 0 to 15 bytes followed by zero bytes. The receiver
// keeps the original length beside the enciphered bytes and drops the padding itself.
#pragma once

#include <cstdint>

enum class AesImpl {
    kDefault,      // the instructions when the CPU has them, else the tables
    kTable,        // the lookup tables
    kHardware,     // the instructions; falls back to the tables on a CPU without them
    kHardware128,  // the instructions on 128-bit registers only, even where VAES exists
};

// True when this CPU has the AES instructions and the build can use them.
bool AesHardwareAvailable();
// True when the instructions also run two blocks at a time here (VAES with AVX2).
bool AesWideHardwareAvailable();

class CAesCipher {
public:
    explicit CAesCipher(AesImpl impl = AesImpl::kDefault);
    virtual ~CAesCipher();

    // Expands `key` for both directions. The bit count picks the key size: 97..128 takes the
    // first 16 key bytes (AES-128), 161..192 24 bytes, 225..256 32 bytes. Any other count, or
    // no key, fails (0) and leaves the cipher unkeyed; 1 on success.
    virtual int SetKey(const uint8_t* key, int key_bits);
    // One 16-byte block; `in` and `out` may be the same. An unkeyed cipher writes nothing.
    virtual void EncryptBlock(const uint8_t* in, uint8_t* out);
    virtual void DecryptBlock(const uint8_t* in, uint8_t* out);

    // `count` whole blocks in order, with the implementation's fastest loop; `in` and `out`
    // may be the same buffer (not overlapping otherwise).
    // A keyed cipher is only read, so several threads may share one.
    void EncryptBlocks(const uint8_t* in, uint8_t* out, int count) const;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, int count) const;

    bool IsKeyed() const { return rounds_ != 0; }
    bool UsesHardware() const { return hardware_; }
    bool UsesWideHardware() const { return wide_; }

private:
    bool hardware_;
    bool wide_;
    int rounds_ = 0;  // 10, 12 or 14; 0 while unkeyed
    // Round keys as big-endian words, encipher order and (for the equivalent inverse cipher)
    // decipher order with InvMixColumns applied to the inner rounds.
    uint32_t enc_words_[60] = {};
    uint32_t dec_words_[60] = {};
    // The same round keys as bytes, in the layout the instructions load.
    alignas(16) uint8_t enc_bytes_[240] = {};
    alignas(16) uint8_t dec_bytes_[240] = {};
};

// Output length for an input of `length` bytes: length - length % 16 + 16; 0 for a negative
// length or one so large that the result would not fit an int.
int AesEcbOutputLength(int length);

// Both set *output_length (when given) to AesEcbOutputLength(length) and, when `output` is
// given, process the input into it; the output needs room for that many bytes. Encipher pads
// the last block with zero bytes. Decipher deciphers the full blocks; a trailing partial
// block (malformed: enciphered data come in whole blocks) is zero-filled to 16 bytes and
// deciphered into the next output block. Nothing is written for an unkeyed cipher or an
// invalid length. `input` and `output` may be the same buffer.
void AesEncryptEcb(const CAesCipher* cipher, const uint8_t* input, int length, uint8_t* output,
                   int* output_length);
void AesDecryptEcb(const CAesCipher* cipher, const uint8_t* input, int length, uint8_t* output,
                   int* output_length);
