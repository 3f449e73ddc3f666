// Speed of the message codecs against their references, measured in the same run:
//   - CRC-32 against zlib's crc32 (goal: at least 2.0x its throughput at 4 KiB and 64 KiB),
//     at the sizes the game's packets have (64 bytes to 8 KiB) and at 64 KiB, on the default
//     path (PCLMULQDQ folding when the CPU has it) and on the table path;
//   - AES-128-ECB encipher and decipher against OpenSSL's EVP AES-128-ECB, on the default
//     path (goal: at least 1.0x OpenSSL with its AES instructions masked) and on the table
//     path; OpenSSL is also shown unmasked;
//   - encode and decode of a 6712-byte message with the game's settings (AES-128, no
//     compression) with the connection's key schedule (goal: at most 2.5 us for the pair),
//     each apart, also against OpenSSL enciphering and deciphering the same bytes, and with
//     compression on.
// Ratios and goals use the median of the repetitions (five unless the command line says).
// OpenSSL reads its capability mask when it loads, so the masked reference runs in a child
// of this program started with OPENSSL_ia32cap in its environment.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/aes.h"
#include "base/byte_buffer.h"
#include "base/crc32.h"
#include "base/data_transform.h"
#include "base/message_record.h"
#include "bench/bench_report.h"

extern char** environ;

namespace {

constexpr const char* kChildVariable = "PELO_CODECS_BENCH_CHILD";
constexpr const char* kOpensslMask = "~0x200000200000000";  // no AES-NI, no PCLMULQDQ
constexpr int kAesBytes = 4096;
constexpr int kMessageBytes = 6712;

// The benchmark's own key; no key of the product.
const uint8_t kKey[16] = {0x42, 0x65, 0x6e, 0x63, 0x68, 0x4b, 0x65, 0x79,
                          0x19, 0x28, 0x37, 0x46, 0x55, 0x64, 0x73, 0x82};

std::vector<uint8_t> Pattern(size_t n) {
    // Record-like data: small little-endian words, mostly zero high bytes.
    std::vector<uint8_t> out(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (i % 4 == 0) ? static_cast<uint8_t>((x >> 16) % 64) : (i % 4 == 1 ? 1 : 0);
    }
    return out;
}

std::vector<uint8_t> Random(size_t n) {
    std::vector<uint8_t> out(n);
    uint32_t x = 777;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// ---- CRC-32

void CrcSizes(benchmark::internal::Benchmark* b) {
    for (int n = 64; n <= 8192; n *= 2) {
        b->Arg(n);
    }
    b->Arg(65536);
}

void Crc32(benchmark::State& state, Crc32Impl impl) {
    const auto data = Random(static_cast<size_t>(state.range(0)));
    const CCrc32 crc(impl);
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc.Compute(data.data(), static_cast<int>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc32Ours(benchmark::State& state) {
    Crc32(state, Crc32Impl::kDefault);
}
void BM_Crc32Table(benchmark::State& state) {
    Crc32(state, Crc32Impl::kTable);
}
BENCHMARK(BM_Crc32Ours)->Apply(CrcSizes);
BENCHMARK(BM_Crc32Table)->Apply(CrcSizes);

void BM_Crc32Zlib(benchmark::State& state) {
    const auto data = Random(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Zlib)->Apply(CrcSizes);

// ---- AES-128-ECB over 4096 output bytes (256 blocks) in every variant.

void OursEcb(benchmark::State& state, AesImpl impl, bool encrypt) {
    CAesCipher aes(impl);
    aes.SetKey(kKey, 128);
    auto input = Random(kAesBytes);
    std::vector<uint8_t> output(kAesBytes + 16);
    // Enciphering pads one block, so 4080 input bytes give the 4096 bytes OpenSSL processes.
    const int length = encrypt ? kAesBytes - 16 : kAesBytes;
    int out_length = 0;
    for (auto _ : state) {
        if (encrypt) {
            AesEncryptEcb(&aes, input.data(), length, output.data(), &out_length);
        } else {
            AesDecryptEcb(&aes, input.data(), length, output.data(), &out_length);
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kAesBytes);
}

void BM_AesEncryptDefault(benchmark::State& state) {
    OursEcb(state, AesImpl::kDefault, true);
}
void BM_AesDecryptDefault(benchmark::State& state) {
    OursEcb(state, AesImpl::kDefault, false);
}
void BM_AesEncryptTable(benchmark::State& state) {
    OursEcb(state, AesImpl::kTable, true);
}
void BM_AesDecryptTable(benchmark::State& state) {
    OursEcb(state, AesImpl::kTable, false);
}
BENCHMARK(BM_AesEncryptDefault);
BENCHMARK(BM_AesDecryptDefault);
BENCHMARK(BM_AesEncryptTable);
BENCHMARK(BM_AesDecryptTable);

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext OpensslContext(bool encrypt) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, kKey, nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    return ctx;
}

void OpensslEcb(benchmark::State& state, bool encrypt) {
    CipherContext ctx = OpensslContext(encrypt);
    auto input = Random(kAesBytes);
    std::vector<uint8_t> output(kAesBytes + 16);
    int n = 0;
    for (auto _ : state) {
        EVP_CipherUpdate(ctx.get(), output.data(), &n, input.data(), kAesBytes);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kAesBytes);
}

void BM_AesEncryptOpenssl(benchmark::State& state) {
    OpensslEcb(state, true);
}
void BM_AesDecryptOpenssl(benchmark::State& state) {
    OpensslEcb(state, false);
}
BENCHMARK(BM_AesEncryptOpenssl);
BENCHMARK(BM_AesDecryptOpenssl);

// ---- A whole message: encode (body, steps, chunk list) and decode of the reassembly buffer,
// with the cipher keyed once, as a connection keys it.

struct Message {
    explicit Message(uint32_t compression)
        : data(Pattern(kMessageBytes)), compression(compression) {
        cipher.SetKey(kKey, 128);
        record.header.message_id = 221170;
        record.length = kMessageBytes;
        record.data = data.data();
        RouteHeader route{};
        route.message_id = 1;
        StoreRouteHeader(route, route_bytes);
    }
    bool Encode() {
        return EncodeMessage(record, &cipher, 0x100, compression, kMaxChunkLength, &chunks) != 0;
    }
    // The reassembly buffer of the last encoding, as the socket hands it to the decoder.
    void Reassemble() {
        reassembly.Clear();
        reassembly.Append(route_bytes, kRouteHeaderSize);
        reassembly.Append(chunks.GetData(), chunks.GetSize());
    }
    bool Decode() {
        RouteHeader* got_route = nullptr;
        MessageRecord* got = nullptr;
        if (!DecodeMessage(reassembly.GetData(), reassembly.GetSize(), &got_route, &got, &cipher,
                           0x100, 0, kMaxChunkLength)) {
            return false;
        }
        const bool whole = got->length == kMessageBytes;
        FreePostedMessage(got_route, got);
        return whole;
    }

    std::vector<uint8_t> data;
    uint32_t compression;
    CAesCipher cipher;
    MessageRecord record{};
    uint8_t route_bytes[kRouteHeaderSize];
    CByteBuffer chunks;
    CByteBuffer reassembly;
};

void EncodeDecode(benchmark::State& state, uint32_t compression_flags) {
    Message m(compression_flags);
    for (auto _ : state) {
        if (!m.Encode()) {
            state.SkipWithError("encode failed");
            break;
        }
        m.Reassemble();
        if (!m.Decode()) {
            state.SkipWithError("decode failed");
            break;
        }
    }
}

void BM_MessageEncodeDecode(benchmark::State& state) {
    EncodeDecode(state, 0);
}
void BM_MessageEncodeDecodeCompressed(benchmark::State& state) {
    EncodeDecode(state, 0x400);
}
BENCHMARK(BM_MessageEncodeDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageEncodeDecodeCompressed)->Unit(benchmark::kMicrosecond);

void BM_MessageEncode(benchmark::State& state) {
    Message m(0);
    for (auto _ : state) {
        if (!m.Encode()) {
            state.SkipWithError("encode failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MessageEncode)->Unit(benchmark::kMicrosecond);

void BM_MessageDecode(benchmark::State& state) {
    Message m(0);
    if (!m.Encode()) {
        state.SkipWithError("encode failed");
        return;
    }
    m.Reassemble();
    for (auto _ : state) {
        if (!m.Decode()) {
            state.SkipWithError("decode failed");
            break;
        }
    }
}
BENCHMARK(BM_MessageDecode)->Unit(benchmark::kMicrosecond);

// OpenSSL enciphering and deciphering the bytes the cipher step handles for that message
// (6712 + 28 + 20 bytes, padded to whole blocks), keyed once as well.
void BM_MessageOpensslPair(benchmark::State& state) {
    const int length = AesEcbOutputLength(kMessageBytes + 28 + 20);
    auto input = Random(static_cast<size_t>(length));
    std::vector<uint8_t> sealed(static_cast<size_t>(length) + 16);
    std::vector<uint8_t> opened(static_cast<size_t>(length) + 16);
    CipherContext enc = OpensslContext(true);
    CipherContext dec = OpensslContext(false);
    int n = 0;
    for (auto _ : state) {
        EVP_CipherUpdate(enc.get(), sealed.data(), &n, input.data(), length);
        EVP_CipherUpdate(dec.get(), opened.data(), &n, sealed.data(), length);
        benchmark::DoNotOptimize(opened.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MessageOpensslPair)->Unit(benchmark::kMicrosecond);

// ---- Reporting

using Results = std::map<std::string, double>;

// The child's reporter: one "name seconds" line per benchmark on stdout (the median of its
// repetitions), nothing else.
class ChildReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override { times_.Add(runs); }
    void Finalize() override {
        for (const auto& [name, seconds] : times_.All()) {
            std::printf("%s %.12g\n", name.c_str(), seconds);
        }
        std::fflush(stdout);
    }

private:
    bench_report::MedianTimes times_;
};

// Runs the OpenSSL AES benchmarks in a child with the AES instructions masked.
Results RunMaskedChild(const std::vector<std::string>& args) {
    Results results;
    int fds[2];
    if (pipe(fds) != 0) {
        return results;
    }
    std::vector<std::string> child_args = args;
    child_args.push_back("--benchmark_filter=^BM_Aes(En|De)cryptOpenssl$");
    std::vector<char*> argv;
    for (auto& a : child_args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "OPENSSL_ia32cap=", 16) != 0) {
            env_strings.emplace_back(*e);
        }
    }
    env_strings.push_back(std::string("OPENSSL_ia32cap=") + kOpensslMask);
    env_strings.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    for (auto& e : env_strings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return results;
    }
    std::string output;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof(chunk))) > 0) {
        output.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream lines(output);
    std::string name;
    double seconds;
    while (lines >> name >> seconds) {
        results[name] = seconds;
    }
    return results;
}

// Same bytes per iteration on both sides: the throughput ratio is the time ratio.
double Ratio(const Results& ours_results, const std::string& ours, const Results& reference_results,
             const std::string& reference) {
    auto a = ours_results.find(ours);
    auto b = reference_results.find(reference);
    if (a == ours_results.end() || b == reference_results.end() || a->second <= 0) {
        return 0;
    }
    return b->second / a->second;
}

double Micros(const Results& results, const std::string& name) {
    auto it = results.find(name);
    return it == results.end() ? 0 : it->second * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    bench_report::DefaultRepetitions(&argc, &argv);
    const std::vector<std::string> args(argv, argv + argc);
    const bool child = std::getenv(kChildVariable) != nullptr;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (child) {
        ChildReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        return 0;
    }

    bench_report::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const Results results = reporter.times.All();
    const Results masked = RunMaskedChild(args);
    benchmark::Shutdown();

    bench_report::PrintHeading("Codecs: throughput of ours / reference, above 1 is faster");
    std::printf("  CRC-32 path: %s; AES path: %s\n",
                Crc32HardwareAvailable() ? "PCLMULQDQ folding" : "tables [CPU without PCLMULQDQ]",
                AesHardwareAvailable() ? "AES instructions" : "tables [CPU without AES-NI]");
    bench_report::PrintGoal("CRC-32 4 KiB vs zlib crc32",
                            Ratio(results, "BM_Crc32Ours/4096", results, "BM_Crc32Zlib/4096"), "x",
                            false, 2.0);
    bench_report::PrintGoal("CRC-32 64 KiB vs zlib crc32",
                            Ratio(results, "BM_Crc32Ours/65536", results, "BM_Crc32Zlib/65536"),
                            "x", false, 2.0);
    for (int n = 64; n <= 8192; n *= 2) {
        const std::string size = std::to_string(n);
        char what[64];
        std::snprintf(what, sizeof what, "CRC-32 %d B vs zlib crc32 (tables: %.2fx)", n,
                      Ratio(results, "BM_Crc32Table/" + size, results, "BM_Crc32Zlib/" + size));
        bench_report::PrintFigure(
            what, Ratio(results, "BM_Crc32Ours/" + size, results, "BM_Crc32Zlib/" + size), "x");
    }
    bench_report::PrintGoal("AES-128-ECB encipher, default vs OpenSSL masked",
                            Ratio(results, "BM_AesEncryptDefault", masked, "BM_AesEncryptOpenssl"),
                            "x", false, 1.0);
    bench_report::PrintGoal("AES-128-ECB decipher, default vs OpenSSL masked",
                            Ratio(results, "BM_AesDecryptDefault", masked, "BM_AesDecryptOpenssl"),
                            "x", false, 1.0);
    bench_report::PrintFigure(
        "AES-128-ECB encipher, default vs OpenSSL",
        Ratio(results, "BM_AesEncryptDefault", results, "BM_AesEncryptOpenssl"), "x");
    bench_report::PrintFigure(
        "AES-128-ECB decipher, default vs OpenSSL",
        Ratio(results, "BM_AesDecryptDefault", results, "BM_AesDecryptOpenssl"), "x");
    bench_report::PrintFigure("AES-128-ECB encipher, table vs OpenSSL masked",
                              Ratio(results, "BM_AesEncryptTable", masked, "BM_AesEncryptOpenssl"),
                              "x");
    bench_report::PrintFigure("AES-128-ECB decipher, table vs OpenSSL masked",
                              Ratio(results, "BM_AesDecryptTable", masked, "BM_AesDecryptOpenssl"),
                              "x");

    const double pair = Micros(results, "BM_MessageEncodeDecode");
    bench_report::PrintGoal("6712-byte message encode + decode, AES-128", pair, "us", true, 2.5);
    bench_report::PrintFigure("6712-byte message encode alone", Micros(results, "BM_MessageEncode"),
                              "us");
    bench_report::PrintFigure("6712-byte message decode alone", Micros(results, "BM_MessageDecode"),
                              "us");
    const double openssl = Micros(results, "BM_MessageOpensslPair");
    bench_report::PrintFigure("  the pair / OpenSSL en- and deciphering its bytes",
                              openssl > 0 && pair > 0 ? pair / openssl : 0, "x the time");
    bench_report::PrintFigure("6712-byte message encode + decode, AES-128 + zlib",
                              Micros(results, "BM_MessageEncodeDecodeCompressed"), "us");
    return 0;
}
