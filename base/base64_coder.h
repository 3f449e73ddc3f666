// Base64 with the standard alphabet (RFC 4648) and "=" padding, as the HTTP proxy's Basic
// credentials need it.
//
// Encoding: every 3 bytes give 4 characters; a last group of 1 byte gives 2 characters and
// "==", of 2 bytes 3 characters and "=". EncodeText breaks the output with CR LF after every
// 72 characters (also after the last ones when the total is a multiple of 72); EncodeBytes
// never breaks it.
//
// Decoding reads groups of four significant characters; TAB, LF, CR and space are skipped
// anywhere. A "=" ends the input: in place 1 or 2 of a group that group gives nothing, in
// place 3 it gives 1 byte, in place 4 2 bytes; the result is then 1. Input that ends after a
// whole group (or only skipped characters follow one) keeps what was decoded with result 0.
// Any other character, or an input that ends inside a group, fails: the output is emptied and
// the result is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CBase64Coder {
public:
    CBase64Coder() = default;
    CBase64Coder(const CBase64Coder&) = delete;
    CBase64Coder& operator=(const CBase64Coder&) = delete;

    // Fills the decode table; called by the first decoding.
    virtual void BuildDecodeTable();
    virtual ~CBase64Coder();
    virtual int DecodeText(const std::string& text, std::vector<uint8_t>* out);
    virtual int DecodeBytes(const uint8_t* data, size_t length, std::vector<uint8_t>* out);
    // 1 with the encoded text in *out; 0 (and *out empty) for a null output or data.
    virtual int EncodeText(const uint8_t* data, size_t length, std::string* out);
    virtual int EncodeBytes(const uint8_t* data, size_t length, std::vector<uint8_t>* out);

    // Characters of a line in EncodeText's output, before its CR LF.
    static constexpr size_t kLineLength = 72;

private:
    static constexpr uint8_t kInvalid = 255;
    static constexpr uint8_t kSkipped = 254;

    int Decode(const uint8_t* data, size_t length, std::vector<uint8_t>* out);
    void Encode(const uint8_t* data, size_t length, bool break_lines, std::string* out);

    uint8_t decode_table_[256] = {};
    bool table_built_ = false;
};
