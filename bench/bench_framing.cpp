// Control frames through the session cipher: ProtobufMessagePreparer with the AES adapter
// (build + pad + encrypt) and the adapter's Decrypt of a received frame (decrypt + unpack),
// against raw EVP AES-256-CBC over the same number of bytes, which is the limit.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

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

void BM_DecryptReceivedFrame(benchmark::State& state)
{
    auto adapter = std::make_shared<AESCryptoAdapter>();
    ProtobufMessagePreparer preparer;
    preparer.SetAdapter(adapter);
    const auto note = body_of(static_cast<size_t>(state.range(0)));
    const auto frame = preparer.Prepare(protocol::M_NOTIFICATION, &note);
    const uint32_t body = frame->GetSize() - 4;
    ProtobufMessage message;
    for (auto _ : state) {
        // What the collector does per frame: size from the header, fill, decrypt.
        message.Resize(body);
        std::memcpy(message.GetCurrent(), frame->GetBuffer() + 4, body);
        message.Advance(body);
        adapter->Decrypt(message);
        benchmark::DoNotOptimize(message.GetBuffer());
        message.Clear();
    }
    report(state, body);
}

// Raw CBC over the padded size of the same frame, one context reused, key and IV set per
// message as the cipher must (every message starts from the stored IV).
void raw_evp(benchmark::State& state, bool encrypt)
{
    const size_t padded = ((static_cast<size_t>(state.range(0)) + 8 + 8) & ~size_t(15)) + 16;
    std::vector<uint8_t> in(padded, 7), out(padded + 16);
    const uint8_t key[32] = {1}, iv[16] = {2};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int written = 0, final_written = 0;
        EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_CipherUpdate(context, out.data(), &written, in.data(), static_cast<int>(padded));
        EVP_CipherFinal_ex(context, out.data() + written, &final_written);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(context);
    report(state, padded);
}

void BM_RawEvpEncrypt(benchmark::State& state) { raw_evp(state, true); }
void BM_RawEvpDecrypt(benchmark::State& state) { raw_evp(state, false); }

}  // namespace

BENCHMARK(BM_PrepareEncryptedFrame)->Arg(1024)->Arg(65536);
BENCHMARK(BM_RawEvpEncrypt)->Arg(1024)->Arg(65536);
BENCHMARK(BM_DecryptReceivedFrame)->Arg(1024)->Arg(65536);
BENCHMARK(BM_RawEvpDecrypt)->Arg(1024)->Arg(65536);

BENCHMARK_MAIN();
