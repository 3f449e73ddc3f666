/*
 * Enciphers and deciphers 16-byte AES blocks, and whole buffers in ECB mode with a zero-filled
 * last block. SetKey expands a key into an encryption and a decryption schedule, each kept both as
 * words for the table code and as bytes for the processor routines. The constructor fixes which of
 * three paths the object may take, and EncryptBlocks and DecryptBlocks choose among them on each
 * call. A key must be set before blocks are processed, since a round count of 0 turns those calls
 * into no-ops. The ECB functions sit on top and share one routine for both directions.
 */
#include "base/aes.h"

#include <string.h>

#include <climits>
#include <cstring>

#include "base/aes_ni.h"

namespace {

// The lookup tables are derived from the field arithmetic of GF(2^8) at compile time, so they
// exist before any thread runs and need no lock or first-use flag.
struct AesTables {
    uint8_t sbox[256];
    uint8_t inv_sbox[256];
    uint32_t te[4][256];  // SubBytes + MixColumns, one table per byte position
    uint32_t td[4][256];  // InvSubBytes + InvMixColumns
    uint32_t rcon[10];
};

// Multiplies by x in GF(2^8): shift left, and if a bit falls out, reduce with 0x1b. 0x57 becomes
// 0xae; 0xae becomes 0x15c, which reduces to 0x47.
constexpr uint8_t Xtime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Shift-and-add multiplication where adding is XOR: a doubles each round and is added for every
// set bit of b. Multiply(0x63, 3) is 0x63 ^ 0xc6 = 0xa5.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1) {
            product ^= a;
        }
        a = Xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint8_t Rotl8(uint8_t x, int n) {
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

// n = 0 needs its own case, because shifting a 32-bit value by 32 is undefined and MakeTables does
// pass 0.
constexpr uint32_t Rotr32(uint32_t x, int n) {
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

// The first byte lands in the top bits, so a state column read from memory has its row 0 byte at
// bits 24 to 31.
constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | b3;
}

constexpr AesTables MakeTables() {
    AesTables t{};
    // Inverses by walking the powers of the generator 3: log and antilog tables.
    uint8_t exp[256] = {};
    uint8_t log[256] = {};
    uint8_t x = 1;
    // The powers of 3 visit each nonzero byte once in 255 steps, so log is filled for everything
    // but 0.
    for (int i = 0; i < 255; ++i) {
        exp[i] = x;
        log[x] = static_cast<uint8_t>(i);
        x = Multiply(x, 3);
    }
    for (int i = 0; i < 256; ++i) {
        // The inverse of 3^n is 3^(255 - n); the modulo turns 255 into 0 for i = 1, whose inverse
        // is itself. Zero has no inverse and is mapped to 0, which gives sbox[0] = 0x63.
        uint8_t inverse = i == 0 ? 0 : exp[(255 - log[i]) % 255];
        uint8_t s = static_cast<uint8_t>(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^
                                         Rotl8(inverse, 3) ^ Rotl8(inverse, 4) ^ 0x63);
        t.sbox[i] = s;
        t.inv_sbox[s] = static_cast<uint8_t>(i);
    }
    // A second loop, because inv_sbox is filled at scattered positions and is complete only after
    // the first has ended.
    for (int i = 0; i < 256; ++i) {
        uint8_t s = t.sbox[i];
        uint32_t e = Word(Multiply(s, 2), s, s, Multiply(s, 3));
        uint8_t v = t.inv_sbox[i];
        uint32_t d = Word(Multiply(v, 14), Multiply(v, 9), Multiply(v, 13), Multiply(v, 11));
        for (int k = 0; k < 4; ++k) {
            // The four tables hold the same word rotated by a byte each, so a round needs no
            // rotation at run time. For i = 0, s is 0x63, te[0][0] is 0xc66363a5 and te[1][0] is
            // 0xa5c66363.
            t.te[k][i] = Rotr32(e, 8 * k);
            t.td[k][i] = Rotr32(d, 8 * k);
        }
    }
    // Round constants double in the field: 1, 2, 4 up to 0x80, then 0x1b and 0x36, held in the top
    // byte to match Word.
    uint8_t r = 1;
    for (int i = 0; i < 10; ++i) {
        t.rcon[i] = uint32_t{r} << 24;
        r = Xtime(r);
    }
    return t;
}

constexpr AesTables kTables = MakeTables();

// Checks a few known S-box values while compiling, so a slip in the field arithmetic stops the
// build.
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xed &&
              kTables.sbox[0xff] == 0x16);
static_assert(kTables.inv_sbox[0x63] == 0x00 && kTables.rcon[9] == 0x36000000);

inline uint32_t LoadBe32(const uint8_t* p) {
    return Word(p[0], p[1], p[2], p[3]);
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline uint32_t SubWord(uint32_t w) {
    const uint8_t* s = kTables.sbox;
    return Word(s[w >> 24], s[(w >> 16) & 0xff], s[(w >> 8) & 0xff], s[w & 0xff]);
}

inline uint32_t InvMixColumn(uint32_t w) {
    // Td includes InvSubBytes; undo it with the forward S-box first.
    const uint8_t* s = kTables.sbox;
    // td[0][s[x]] looks up inv_sbox[sbox[x]], which is x again, so only the column mixing remains.
    return kTables.td[0][s[w >> 24]] ^ kTables.td[1][s[(w >> 16) & 0xff]] ^
           kTables.td[2][s[(w >> 8) & 0xff]] ^ kTables.td[3][s[w & 0xff]];
}

// Needs 4 * (rounds + 1) schedule words: four for the initial XOR and four for each round. The
// whole block is loaded before anything is stored, so in and out may be the same buffer.
void TableEncrypt(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    const auto& te = kTables.te;
    uint32_t s0 = LoadBe32(in) ^ rk[0];
    uint32_t s1 = LoadBe32(in + 4) ^ rk[1];
    uint32_t s2 = LoadBe32(in + 8) ^ rk[2];
    uint32_t s3 = LoadBe32(in + 12) ^ rk[3];
    for (int round = 1; round < rounds; ++round) {
        rk += 4;
        // Taking the bytes from s0, s1, s2 and s3 in turn performs ShiftRows. The results go to t0
        // to t3 because every new column still needs the old state.
        uint32_t t0 = te[0][s0 >> 24] ^ te[1][(s1 >> 16) & 0xff] ^ te[2][(s2 >> 8) & 0xff] ^
                      te[3][s3 & 0xff] ^ rk[0];
        uint32_t t1 = te[0][s1 >> 24] ^ te[1][(s2 >> 16) & 0xff] ^ te[2][(s3 >> 8) & 0xff] ^
                      te[3][s0 & 0xff] ^ rk[1];
        uint32_t t2 = te[0][s2 >> 24] ^ te[1][(s3 >> 16) & 0xff] ^ te[2][(s0 >> 8) & 0xff] ^
                      te[3][s1 & 0xff] ^ rk[2];
        uint32_t t3 = te[0][s3 >> 24] ^ te[1][(s0 >> 16) & 0xff] ^ te[2][(s1 >> 8) & 0xff] ^
                      te[3][s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The last round has no MixColumns, so it uses the plain S-box instead of the te tables.
    rk += 4;
    const uint8_t* s = kTables.sbox;
    StoreBe32(out,
              Word(s[s0 >> 24], s[(s1 >> 16) & 0xff], s[(s2 >> 8) & 0xff], s[s3 & 0xff]) ^ rk[0]);
    StoreBe32(out + 4,
              Word(s[s1 >> 24], s[(s2 >> 16) & 0xff], s[(s3 >> 8) & 0xff], s[s0 & 0xff]) ^ rk[1]);
    StoreBe32(out + 8,
              Word(s[s2 >> 24], s[(s3 >> 16) & 0xff], s[(s0 >> 8) & 0xff], s[s1 & 0xff]) ^ rk[2]);
    StoreBe32(out + 12,
              Word(s[s3 >> 24], s[(s0 >> 16) & 0xff], s[(s1 >> 8) & 0xff], s[s2 & 0xff]) ^ rk[3]);
}

// Mirrors TableEncrypt but needs the decryption schedule, whose inner round keys have been through
// InvMixColumn. Rows shift the other way, so column 0 draws on s0, s3, s2 and s1.
void TableDecrypt(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    const auto& td = kTables.td;
    uint32_t s0 = LoadBe32(in) ^ rk[0];
    uint32_t s1 = LoadBe32(in + 4) ^ rk[1];
    uint32_t s2 = LoadBe32(in + 8) ^ rk[2];
    uint32_t s3 = LoadBe32(in + 12) ^ rk[3];
    for (int round = 1; round < rounds; ++round) {
        rk += 4;
        uint32_t t0 = td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 0xff] ^ td[2][(s2 >> 8) & 0xff] ^
                      td[3][s1 & 0xff] ^ rk[0];
        uint32_t t1 = td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 0xff] ^ td[2][(s3 >> 8) & 0xff] ^
                      td[3][s2 & 0xff] ^ rk[1];
        uint32_t t2 = td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 0xff] ^ td[2][(s0 >> 8) & 0xff] ^
                      td[3][s3 & 0xff] ^ rk[2];
        uint32_t t3 = td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 0xff] ^ td[2][(s1 >> 8) & 0xff] ^
                      td[3][s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t* s = kTables.inv_sbox;
    StoreBe32(out,
              Word(s[s0 >> 24], s[(s3 >> 16) & 0xff], s[(s2 >> 8) & 0xff], s[s1 & 0xff]) ^ rk[0]);
    StoreBe32(out + 4,
              Word(s[s1 >> 24], s[(s0 >> 16) & 0xff], s[(s3 >> 8) & 0xff], s[s2 & 0xff]) ^ rk[1]);
    StoreBe32(out + 8,
              Word(s[s2 >> 24], s[(s1 >> 16) & 0xff], s[(s0 >> 8) & 0xff], s[s3 & 0xff]) ^ rk[2]);
    StoreBe32(out + 12,
              Word(s[s3 >> 24], s[(s2 >> 16) & 0xff], s[(s1 >> 8) & 0xff], s[s0 & 0xff]) ^ rk[3]);
}

bool UseHardware(AesImpl impl) {
    return impl != AesImpl::kTable && AesHardwareAvailable();
}

}  // namespace

bool AesHardwareAvailable() {
    // The answer never changes; a function-local static is initialised thread-safely.
    static const bool available = aes_internal::CpuHasAesInstructions();
    return available;
}

bool AesWideHardwareAvailable() {
    static const bool available = aes_internal::CpuHasWideAesInstructions();
    return available;
}

// wide_ reads hardware_, and members are initialised in declaration order, so hardware_ must be
// declared before wide_. kTable switches both off; kHardware128 rules out only the wide path.
CAesCipher::CAesCipher(AesImpl impl)
    : hardware_(UseHardware(impl)),
      wide_(hardware_ && impl != AesImpl::kHardware128 && AesWideHardwareAvailable()) {}

CAesCipher::~CAesCipher() {
    // Leave no key schedule behind in freed memory.
    explicit_bzero(enc_words_, sizeof(enc_words_));
    explicit_bzero(dec_words_, sizeof(dec_words_));
    explicit_bzero(enc_bytes_, sizeof(enc_bytes_));
    explicit_bzero(dec_bytes_, sizeof(dec_bytes_));
}

// Accepts bit counts that round up to 4, 6 or 8 whole words and reads all of those words: 100 bits
// still reads 16 bytes from key. Returns 1 on success. On a bad size or null key it returns 0 and
// zeroes rounds_, so an earlier key is no longer used.
int CAesCipher::SetKey(const uint8_t* key, int key_bits) {
    int nk;  // key length in 32-bit words
    if (key_bits >= 97 && key_bits <= 128) {
        nk = 4;
    } else if (key_bits >= 161 && key_bits <= 192) {
        nk = 6;
    } else if (key_bits >= 225 && key_bits <= 256) {
        nk = 8;
    } else {
        rounds_ = 0;
        return 0;
    }
    if (key == nullptr) {
        rounds_ = 0;
        return 0;
    }
    // 10, 12 or 14 rounds, which take 44, 52 or 60 schedule words.
    const int rounds = nk + 6;
    const int words = 4 * (rounds + 1);
    uint32_t* w = enc_words_;
    for (int i = 0; i < nk; ++i) {
        w[i] = LoadBe32(key + 4 * i);
    }
    for (int i = nk; i < words; ++i) {
        uint32_t temp = w[i - 1];
        // Each nk-th word is rotated by a byte, substituted and mixed with a round constant. A
        // 4-word key gets here last at i = 40, using rcon[9], the end of that table.
        if (i % nk == 0) {
            temp = SubWord((temp << 8) | (temp >> 24)) ^ kTables.rcon[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    // Equivalent inverse cipher: rounds in reverse order, inner rounds through InvMixColumns.
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < 4; ++k) {
            uint32_t v = enc_words_[4 * (rounds - round) + k];
            // The outer two round keys are copied unchanged because they border no column mixing.
            // With 10 rounds, decryption round 1 is InvMixColumn of encryption round 9.
            dec_words_[4 * round + k] = (round == 0 || round == rounds) ? v : InvMixColumn(v);
        }
    }
    for (int i = 0; i < words; ++i) {
        StoreBe32(enc_bytes_ + 4 * i, enc_words_[i]);
        StoreBe32(dec_bytes_ + 4 * i, dec_words_[i]);
    }
    // Set last, once all four schedules are filled.
    rounds_ = rounds;
    return 1;
}

void CAesCipher::EncryptBlock(const uint8_t* in, uint8_t* out) {
    EncryptBlocks(in, out, 1);
}

void CAesCipher::DecryptBlock(const uint8_t* in, uint8_t* out) {
    DecryptBlocks(in, out, 1);
}

void CAesCipher::EncryptBlocks(const uint8_t* in, uint8_t* out, int count) const {
    if (rounds_ == 0 || count <= 0) {
        return;
    }
    // Tested before hardware_, because wide_ implies hardware_ and would otherwise never be
    // reached.
    if (wide_) {
        aes_internal::WideEncrypt(enc_bytes_, rounds_, in, out, count);
        return;
    }
    if (hardware_) {
        aes_internal::HardwareEncrypt(enc_bytes_, rounds_, in, out, count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        TableEncrypt(enc_words_, rounds_, in + 16 * i, out + 16 * i);
    }
}

void CAesCipher::DecryptBlocks(const uint8_t* in, uint8_t* out, int count) const {
    if (rounds_ == 0 || count <= 0) {
        return;
    }
    if (wide_) {
        aes_internal::WideDecrypt(dec_bytes_, rounds_, in, out, count);
        return;
    }
    if (hardware_) {
        aes_internal::HardwareDecrypt(dec_bytes_, rounds_, in, out, count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        TableDecrypt(dec_words_, rounds_, in + 16 * i, out + 16 * i);
    }
}

// Always adds at least one byte of room: 0 and 15 give 16, while 16 and 17 give 32. The upper
// limit keeps the sum within int. A result of 0 means the length was invalid, as valid ones give
// 16 or more.
int AesEcbOutputLength(int length) {
    if (length < 0 || length > INT_MAX - 16) {
        return 0;
    }
    return length - length % 16 + 16;
}

namespace {

enum class Direction { kEncrypt, kDecrypt };

void ProcessEcb(Direction direction, const CAesCipher* cipher, const uint8_t* input, int length,
                uint8_t* output, int* output_length) {
    const int total = AesEcbOutputLength(length);
    // Reported before the pointer and key checks, so a caller can pass a null output to learn the
    // size to allocate.
    if (output_length != nullptr) {
        *output_length = total;
    }
    if (output == nullptr || total == 0 || cipher == nullptr || !cipher->IsKeyed() ||
        (input == nullptr && length > 0)) {
        return;
    }
    // Encrypting 20 bytes makes full = 1 and rest = 4: one block straight from the input, then 4
    // bytes and 12 zeros as the second, 32 bytes in all. Encrypting 16 bytes adds a block of zeros
    // only.
    const int full = length / 16;
    const int rest = length % 16;
    if (direction == Direction::kEncrypt) {
        cipher->EncryptBlocks(input, output, full);
    } else {
        cipher->DecryptBlocks(input, output, full);
    }
    // The last block: the trailing bytes and zero fill. Deciphering of whole blocks has no
    // such block; its nominal output block stays unwritten.
    if (direction == Direction::kDecrypt && rest == 0) {
        return;
    }
    uint8_t last[16] = {};
    // With rest = 0 the input may be null, so it is not touched here.
    if (rest > 0) {
        std::memcpy(last, input + 16 * full, rest);
    }
    if (direction == Direction::kEncrypt) {
        cipher->EncryptBlocks(last, output + 16 * full, 1);
    } else {
        cipher->DecryptBlocks(last, output + 16 * full, 1);
    }
}

}  // namespace

void AesEncryptEcb(const CAesCipher* cipher, const uint8_t* input, int length, uint8_t* output,
                   int* output_length) {
    ProcessEcb(Direction::kEncrypt, cipher, input, length, output, output_length);
}

void AesDecryptEcb(const CAesCipher* cipher, const uint8_t* input, int length, uint8_t* output,
                   int* output_length) {
    ProcessEcb(Direction::kDecrypt, cipher, input, length, output, output_length);
}
