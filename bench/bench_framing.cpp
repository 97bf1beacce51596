// Control frames through the session cipher: ProtobufMessagePreparer with the AES adapter
// (build + pad + encrypt) and the adapter's Decrypt of a received frame (decrypt + unpack),
// against raw EVP AES-256-CBC over the same number of bytes, which is the limit.
//
// Decrypt works in place, so each received frame must be filled in again before the next run;
// the decrypt benchmarks time batches of frames by hand, leaving the refill untimed, and raw
// EVP is timed the same way.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "network.pb.h"
#include "transport/aes_crypto_adapter.h"
#include "transport/message_preparers.h"

namespace {

namespace protocol = jx::network::protocol;

protocol::Notification body_of(size_t bytes)
{
    protocol::Notification note;
    note.set_notification_type(protocol::NOTIFY_INFORMATION);
    note.set_message(std::string(bytes, 'b'));
    return note;
}

void report(benchmark::State& state, size_t bytes_per_frame)
{
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_per_frame));
}

void BM_PrepareEncryptedFrame(benchmark::State& state)
{
    auto adapter = std::make_shared<AESCryptoAdapter>();
    ProtobufMessagePreparer preparer;
    preparer.SetAdapter(adapter);
    const auto note = body_of(static_cast<size_t>(state.range(0)));
    size_t frame_size = 0;
    for (auto _ : state) {
        auto frame = preparer.Prepare(protocol::M_NOTIFICATION, &note);
        frame_size = frame->GetSize();
        benchmark::DoNotOptimize(frame->GetBuffer());
    }
    report(state, frame_size);
}

// About 64 KiB of frames per timed batch, so that two clock reads weigh nothing against it.
size_t batch_of(size_t frame_bytes) { return std::max<size_t>(1, 65536 / frame_bytes); }

// Times op over a batch of frames per iteration; refill prepares the batch untimed.
template <typename Refill, typename Op>
void time_batches(benchmark::State& state, size_t batch, size_t bytes_per_frame, Refill refill, Op op)
{
    for (auto _ : state) {
        refill();
        const auto started = std::chrono::steady_clock::now();
        for (size_t i = 0; i < batch; ++i) {
            op(i);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * batch * bytes_per_frame));
}

void BM_DecryptReceivedFrame(benchmark::State& state)
{
    auto adapter = std::make_shared<AESCryptoAdapter>();
    ProtobufMessagePreparer preparer;
    preparer.SetAdapter(adapter);
    const auto note = body_of(static_cast<size_t>(state.range(0)));
    const auto frame = preparer.Prepare(protocol::M_NOTIFICATION, &note);
    const uint32_t body = frame->GetSize() - 4;
    std::vector<ProtobufMessage> received(batch_of(body));
    time_batches(
        state, received.size(), body,
        [&] {
            // What the collector does per frame: size from the header, then fill.
            for (ProtobufMessage& message : received) {
                message.Resize(body);
                std::memcpy(message.GetCurrent(), frame->GetBuffer() + 4, body);
                message.Advance(body);
            }
        },
        [&](size_t i) {
            adapter->Decrypt(received[i]);
            benchmark::DoNotOptimize(received[i].GetBuffer());
        });
}

// Raw CBC over the padded size of the same frame, one context reused, key and IV set per
// message as the cipher must (every message starts from the stored IV).
void BM_RawEvpDecrypt(benchmark::State& state)
{
    const size_t padded = ((static_cast<size_t>(state.range(0)) + 8 + 8) & ~size_t(15)) + 16;
    const size_t batch = batch_of(padded);
    std::vector<std::vector<uint8_t>> in(batch, std::vector<uint8_t>(padded, 7));
    std::vector<uint8_t> out(padded + 16);
    const uint8_t key[32] = {1}, iv[16] = {2};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    time_batches(
        state, batch, padded, [] {},
        [&](size_t i) {
            int written = 0, final_written = 0;
            EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key, iv, 0);
            EVP_CIPHER_CTX_set_padding(context, 0);
            EVP_CipherUpdate(context, out.data(), &written, in[i].data(), static_cast<int>(padded));
            EVP_CipherFinal_ex(context, out.data() + written, &final_written);
            benchmark::DoNotOptimize(out.data());
        });
    EVP_CIPHER_CTX_free(context);
}

// Raw CBC encryption over the padded size of the same frame, one context reused.
void BM_RawEvpEncrypt(benchmark::State& state)
{
    const size_t padded = ((static_cast<size_t>(state.range(0)) + 8 + 8) & ~size_t(15)) + 16;
    std::vector<uint8_t> in(padded, 7), out(padded + 16);
    const uint8_t key[32] = {1}, iv[16] = {2};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int written = 0, final_written = 0;
        EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key, iv, 1);
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_CipherUpdate(context, out.data(), &written, in.data(), static_cast<int>(padded));
        EVP_CipherFinal_ex(context, out.data() + written, &final_written);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(context);
    report(state, padded);
}

}  // namespace

BENCHMARK(BM_PrepareEncryptedFrame)->Arg(1024)->Arg(65536);
BENCHMARK(BM_RawEvpEncrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_DecryptReceivedFrame)->Arg(1024)->Arg(65536)->UseManualTime();
BENCHMARK(BM_RawEvpDecrypt)->Arg(1024)->Arg(65536)->UseManualTime();

BENCHMARK_MAIN();
