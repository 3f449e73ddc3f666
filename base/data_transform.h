// The transforms of a message body, its chunk list, and the decoder of received messages.
//
// Sending, a body (message_record.h) goes through two steps, compression then enciphering.
// Each step's output is a TransformHeader {flags, input length, 0, 0}, a u32 stored length and
// the stored bytes: the zlib stream or AES-ECB of the step's input, or the input itself with
// flags 0 when the step is off (or, for compression, when it fails). So the transformed body
// is
//     cipher head (16) | u32 stored | AES-ECB of ( compression head (16) | u32 stored | body )
// and is cut into a chunk list: u32 n followed by n bytes, 1 <= n <= maximum, no gaps.
//
// Receiving, the steps run in reverse and follow the flags of the received heads, not the
// transform's own; only the key comes from the transform. Every length is checked against
// the bytes that are there: the stored length must be exactly what follows the step's head,
// a step stored unchanged must have input length == stored length, an enciphered step's
// input length must lie within its last block, and an inflated body must have the declared
// input length. Nothing is ever read past a buffer.
#pragma once

#include <cstdint>

#include "base/cipher_codec.h"
#include "base/message_record.h"
#include "base/zlib_codec.h"

class CByteBuffer;

constexpr int kTransformSend = 1;
constexpr int kTransformReceive = 2;

class CDataTransform {
public:
    // The key is kept by pointer, not copied: it must outlive the transform.
    CDataTransform(const uint8_t* key = nullptr, int key_bits = 0, uint32_t cipher_flags = 0,
                   uint32_t compression_flags = 0);
    virtual ~CDataTransform();

    // kTransformSend: CompressStep then CipherStep; kTransformReceive: CipherStep then
    // CompressStep; anything else 0. Stops at the first step that fails (0).
    virtual int Apply(CByteBuffer* buffer, int direction);
    virtual int SetParams(const uint8_t* key, int key_bits, uint32_t cipher_flags,
                          uint32_t compression_flags);
    // A cipher keyed beforehand (it must outlive the transform) for the cipher step in place of
    // the key, so that a connection keys once, not once per message; null, or SetParams,
    // returns to the key.
    void SetCipher(const CAesCipher* cipher) { keyed_ = cipher; }
    // Each step rewrites the buffer in place; 1/0. A compression that fails on sending stores
    // the input unchanged with flags 0 (not a failure).
    virtual int CompressStep(CByteBuffer* buffer, int direction);
    virtual int CipherStep(CByteBuffer* buffer, int direction);
    // Block-wise file transform through CipherStep. Sending reads the source in blocks of
    // `block_size` bytes and writes each block's step output, one after the other; the last
    // block is always shorter than `block_size` (empty when the size is a multiple of it) and
    // marks the end. Receiving, with the same block size, reads the outputs back head by head
    // (each is delimited by its 20-byte head and stored length): full blocks, then the short
    // one, then nothing. The target is written to a new file beside it and renamed over the
    // target only on success, so a failure (a truncated or corrupt source, an unwritable
    // folder) leaves no target behind. `block_size` must be 1..kMaxMessageSize.
    virtual int TransformFile(const char* source_path, const char* target_path, int block_size,
                              int direction);

private:
    int RunCipher(const uint8_t* input, int length, uint8_t* output, int* output_length,
                  uint32_t flags);

    const uint8_t* key_;
    int key_bits_;
    uint32_t cipher_flags_;
    uint32_t compression_flags_;
    const CAesCipher* keyed_ = nullptr;
    CZlibCodec zlib_;
    CCipherCodec cipher_;
};

// Empties the list, then appends the body as chunks of at most `maximum` bytes (full chunks,
// then the 1..maximum remaining bytes). Result: the number of chunks; 0 for an empty body, a
// maximum outside 1..kMaxChunkLength or an exhausted buffer (the list is then empty).
int ComposeChunks(const uint8_t* body, int length, CByteBuffer* list, int maximum);
int ComposeChunks(const CByteBuffer& body, CByteBuffer* list, int maximum);

// Empties the body, then joins the chunks of the list into it. Up to 4 trailing bytes are
// ignored. Result: the number of chunks, 0 on failure: a chunk above the maximum (day-log line
// "packet length error! len = %ld"), a negative chunk length, one longer than the rest of the
// list, or an exhausted buffer ("packet decompose error! len = %ld"), or a maximum outside
// 1..kMaxChunkLength.
int DecomposeChunks(const uint8_t* list, int length, CByteBuffer* body, int maximum);
int DecomposeChunks(const CByteBuffer& list, CByteBuffer* body, int maximum);

// Decodes a reassembly buffer (RouteHeader, then the chunk list) with the given key and
// flags: joins the chunks, undoes the steps and parses the body. On success (1) *route and
// *record are new records owned by the caller (FreePostedMessage). On failure (0) nothing is
// left allocated and the outputs are untouched. Fails on a buffer under 24 bytes, any chunk
// or step failure, a body under 28 bytes, a negative data length or one beyond the body.
int DecodeMessage(const uint8_t* buffer, int length, RouteHeader** route, MessageRecord** record,
                  const uint8_t* key, int key_bits, uint32_t cipher_flags,
                  uint32_t compression_flags, int maximum);
// The same with a cipher keyed beforehand (null: none, as for no key). An enciphered body
// without compression is deciphered straight out of the chunks into the record's data block.
int DecodeMessage(const uint8_t* buffer, int length, RouteHeader** route, MessageRecord** record,
                  const CAesCipher* cipher, uint32_t cipher_flags, uint32_t compression_flags,
                  int maximum);

// The sending side in one call: the record's body, the sending steps, the chunk list (as a
// request leaves the socket). 1, or 0 when any stage fails.
int EncodeMessage(const MessageRecord& record, const uint8_t* key, int key_bits,
                  uint32_t cipher_flags, uint32_t compression_flags, int maximum,
                  CByteBuffer* chunks);
// The same with a cipher keyed beforehand (null: none). Enciphered without compression, the
// record's data are enciphered straight into the chunk list.
int EncodeMessage(const MessageRecord& record, const CAesCipher* cipher, uint32_t cipher_flags,
                  uint32_t compression_flags, int maximum, CByteBuffer* chunks);
