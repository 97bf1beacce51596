// Throughput of the video redundancy decoder and the frame checksum, beside references:
//   crs_decode              our XOR-form decoder (includes restoring the r received recovery
//                           blocks before each call, since it decodes in place)
//   isal_decode             ISA-L's Reed-Solomon decoder as its documentation uses it: invert the
//                           k x k matrix of the surviving rows, build the tables, decode
//   isal_decode_data_only   ISA-L's decoding pass alone, with the tables prepared once (a bound
//                           that a decoder which meets a new loss pattern per frame cannot reach)
//   memcpy                  copying the k blocks handed to the decoder
// Counters: data_read_MBps (k blocks per call) and recovered_MBps (the rebuilt blocks per call).
// Cases (k, m, erasures, block bytes): (32, 4, 4, 1200), (135, 15, 15, 1200), (199, 1, 1, 1200),
// (200, 56, 56, 1200).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/crc.hpp>
#include <cstring>
#include <isa-l/erasure_code.h>
#include <random>
#include <vector>

#include "crs_reference_encoder.h"
#include "video/crs_codec.h"

namespace {

// Times the rebuilding of lost data blocks and the checksum of a large buffer. For the block
// benchmarks, decode_shapes supplies four arguments, shape_of reads them back into a Shape, and
// set_counters turns that Shape and the iteration count into rates. The decoders first run once
// untimed and compare the result with the original data; a mismatch skips the benchmark with an
// error. Inputs come from fixed seeds, so runs are repeatable. A Shape needs erasures no larger
// than m or k, since each lost data block is replaced by one recovery block.
struct Shape {
    int k, m, erasures;
    size_t bytes;
};

// The range indexes must match the argument order in decode_shapes: {32, 4, 4, 1200} gives k = 32,
// m = 4, erasures = 4, bytes = 1200.
Shape shape_of(const benchmark::State& state)
{
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
            static_cast<size_t>(state.range(3))};
}

// Advances rng by one draw per byte. BM_crs_decode and IsalGroup both seed with 1 and call this
// before lost_rows, so they get the same data and lose the same rows; another draw in between
// would break that.
std::vector<std::vector<uint8_t>> random_blocks(std::mt19937& rng, int count, size_t bytes)
{
    std::vector<std::vector<uint8_t>> blocks(count, std::vector<uint8_t>(bytes));
    for (auto& block : blocks)
        for (auto& byte : block)
            byte = static_cast<uint8_t>(rng());
    return blocks;
}

// The lost data rows, ascending: a fixed spread of the erasures over the group.
std::vector<int> lost_rows(std::mt19937& rng, const Shape& shape)
{
    std::vector<int> rows(shape.k);
    for (int i = 0; i < shape.k; ++i)
        rows[i] = i;
    // Shuffling all row numbers and keeping the first few gives distinct rows. The sort is needed
    // by the binary search in IsalGroup.
    std::shuffle(rows.begin(), rows.end(), rng);
    rows.resize(shape.erasures);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Call after the timing loop, when the iteration count is final. kIsRate divides by the elapsed
// time. For k = 32, 4 erasures and 1200 bytes, one call adds 38400 bytes read and 4800 recovered.
void set_counters(benchmark::State& state, const Shape& shape)
{
    const double calls = static_cast<double>(state.iterations());
    state.counters["data_read_MBps"] =
        benchmark::Counter(calls * shape.k * shape.bytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["recovered_MBps"] =
        benchmark::Counter(calls * shape.erasures * shape.bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_crs_decode(benchmark::State& state)
{
    const Shape shape = shape_of(state);
    std::mt19937 rng(1);
    crs_init(kCrsVersion);
    const auto data = random_blocks(rng, shape.k, shape.bytes);
    const auto recovery = crs_reference_encode(shape.m, data);
    const std::vector<int> lost = lost_rows(rng, shape);

    auto working = data;
    std::vector<crs_block> received(shape.k);
    // Puts recovery block n into the storage of the n-th lost row and labels it k + n. With k = 32
    // and row 7 lost first, received[7] still points to working[7], but holds recovery block 0 as
    // row 32. Without this before each call, the decoder would get already rebuilt data labelled
    // as recovery rows. Row labels fit a byte: the largest shape ends at 200 + 55 = 255.
    auto restore = [&] {
        for (int x = 0; x < shape.k; ++x)
            received[x] = {working[x].data(), static_cast<uint8_t>(x)};
        for (int n = 0; n < shape.erasures; ++n) {
            std::memcpy(working[lost[n]].data(), recovery[n].data(), shape.bytes);
            received[lost[n]].row = static_cast<uint8_t>(shape.k + n);
        }
    };
    restore();
    // Decoding is in place, so comparing all of working with data also shows that each rebuilt
    // block landed in its own row.
    if (crs_decode(shape.k, shape.m, received.data(), shape.bytes) != 0 || working != data) {
        state.SkipWithError("decode did not rebuild the data");
        return;
    }
    for (auto _ : state) {
        restore();
        benchmark::DoNotOptimize(crs_decode(shape.k, shape.m, received.data(), shape.bytes));
        benchmark::ClobberMemory();
    }
    set_counters(state, shape);
}

// ISA-L with its own systematic Cauchy code of the same shape and the same lost rows.
class IsalGroup {
public:
    // The matrix has k + m rows of k coefficients, stored row by row: the first k rows are the
    // identity, the rest produce the parity.
    explicit IsalGroup(const Shape& shape) : shape_(shape), encode_matrix_((shape.k + shape.m) * shape.k)
    {
        std::mt19937 rng(1);
        data_ = random_blocks(rng, shape.k, shape.bytes);
        lost_ = lost_rows(rng, shape);
        gf_gen_cauchy1_matrix(encode_matrix_.data(), shape.k + shape.m, shape.k);
        // ISA-L expands each coefficient into 32 table bytes, so k = 32 and m = 4 need 4096.
        std::vector<uint8_t> tables(32 * shape.k * shape.m);
        // Skips the k * k bytes of identity rows, as only parity has to be computed.
        ec_init_tables(shape.k, shape.m, encode_matrix_.data() + shape.k * shape.k, tables.data());
        parity_.assign(shape.m, std::vector<uint8_t>(shape.bytes));
        std::vector<uint8_t*> sources, outputs;
        for (auto& block : data_)
            sources.push_back(block.data());
        for (auto& block : parity_)
            outputs.push_back(block.data());
        ec_encode_data(static_cast<int>(shape.bytes), shape.k, shape.m, tables.data(), sources.data(), outputs.data());

        // The k surviving rows: the received data rows, then the first recovery rows.
        for (int x = 0, next_parity = 0; x < shape.k; ++x) {
            // Each lost slot takes the next parity block, and both lists grow together so that
            // entry x names the matrix row of the block at entry x. If row 3 is the first lost
            // with k = 32, entry 3 becomes row 32 and parity block 0.
            if (std::binary_search(lost_.begin(), lost_.end(), x)) {
                survivor_rows_.push_back(shape.k + next_parity);
                survivors_.push_back(parity_[next_parity++].data());
            } else {
                survivor_rows_.push_back(x);
                survivors_.push_back(data_[x].data());
            }
        }
        recovered_.assign(shape.erasures, std::vector<uint8_t>(shape.bytes));
        for (auto& block : recovered_)
            outputs_.push_back(block.data());
        tables_.resize(32 * shape.k * shape.erasures);
    }

    // Builds the decoding tables from scratch, as a new loss pattern requires.
    bool prepare()
    {
        const int k = shape_.k;
        std::vector<uint8_t> survivors_matrix(k * k), inverse(k * k), decode_matrix(shape_.erasures * k);
        // Multiplying these rows by the data gives the surviving blocks, so the inverse matrix
        // turns the survivors back into data.
        for (int r = 0; r < k; ++r)
            std::memcpy(&survivors_matrix[r * k], &encode_matrix_[survivor_rows_[r] * k], k);
        // The inversion destroys its input, hence the local copy. A singular matrix returns false
        // and leaves tables_ as it was.
        if (gf_invert_matrix(survivors_matrix.data(), inverse.data(), k) != 0)
            return false;
        // Row lost_[n] of the inverse rebuilds exactly that data block, so the other rows are left
        // out: one row of 199 for the (199, 1, 1) shape.
        for (int n = 0; n < shape_.erasures; ++n)
            std::memcpy(&decode_matrix[n * k], &inverse[lost_[n] * k], k);
        ec_init_tables(k, shape_.erasures, decode_matrix.data(), tables_.data());
        return true;
    }

    // Needs a successful prepare first. Decoding is the same matrix product as encoding, with the
    // survivors as sources. It writes to separate blocks, so it can be repeated without restoring
    // anything.
    void decode()
    {
        ec_encode_data(static_cast<int>(shape_.bytes), shape_.k, shape_.erasures, tables_.data(), survivors_.data(),
                       outputs_.data());
    }

    bool recovered_correctly() const
    {
        for (int n = 0; n < shape_.erasures; ++n)
            if (recovered_[n] != data_[lost_[n]])
                return false;
        return true;
    }

private:
    Shape shape_;
    std::vector<uint8_t> encode_matrix_;
    std::vector<std::vector<uint8_t>> data_, parity_, recovered_;
    std::vector<int> lost_;
    std::vector<int> survivor_rows_;
    // These point into the block vectors above, which must not be resized after construction; a
    // copied group would still point into the original's blocks.
    std::vector<uint8_t*> survivors_, outputs_;
    std::vector<uint8_t> tables_;
};

void BM_isal_decode(benchmark::State& state)
{
    const Shape shape = shape_of(state);
    IsalGroup group(shape);
    // The short circuit keeps decode from running on tables that prepare failed to build.
    if (!group.prepare() || (group.decode(), !group.recovered_correctly())) {
        state.SkipWithError("ISA-L did not rebuild the data");
        return;
    }
    for (auto _ : state) {
        group.prepare();
        group.decode();
        benchmark::ClobberMemory();
    }
    set_counters(state, shape);
}

void BM_isal_decode_data_only(benchmark::State& state)
{
    const Shape shape = shape_of(state);
    IsalGroup group(shape);
    if (!group.prepare() || (group.decode(), !group.recovered_correctly())) {
        state.SkipWithError("ISA-L did not rebuild the data");
        return;
    }
    for (auto _ : state) {
        group.decode();
        benchmark::ClobberMemory();
    }
    set_counters(state, shape);
}

void BM_memcpy(benchmark::State& state)
{
    const Shape shape = shape_of(state);
    std::mt19937 rng(1);
    const auto source = random_blocks(rng, shape.k, shape.bytes);
    // Copying the source allocates the destination blocks up front, so the loop times only the
    // copying.
    auto destination = source;
    for (auto _ : state) {
        for (int x = 0; x < shape.k; ++x)
            std::memcpy(destination[x].data(), source[x].data(), shape.bytes);
        benchmark::ClobberMemory();
    }
    set_counters(state, shape);
}

// The last shape has 256 rows in all, the most that one-byte row numbers can tell apart.
void decode_shapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"k", "m", "erasures", "bytes"});
    b->Args({32, 4, 4, 1200});
    b->Args({135, 15, 15, 1200});
    b->Args({199, 1, 1, 1200});
    b->Args({200, 56, 56, 1200});
}

BENCHMARK(BM_crs_decode)->Apply(decode_shapes);
BENCHMARK(BM_isal_decode)->Apply(decode_shapes);
BENCHMARK(BM_isal_decode_data_only)->Apply(decode_shapes);
BENCHMARK(BM_memcpy)->Apply(decode_shapes);

constexpr size_t kChecksumBytes = 256 * 1024;  // a large video frame

// The fixed seed gives both checksum benchmarks the same bytes.
std::vector<uint8_t> checksum_input()
{
    std::mt19937 rng(2);
    std::vector<uint8_t> bytes(kChecksumBytes);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(rng());
    return bytes;
}

void BM_crc16(benchmark::State& state)
{
    const auto bytes = checksum_input();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc16(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_crc16_boost(benchmark::State& state)
{
    const auto bytes = checksum_input();
    for (auto _ : state) {
        // A new object per iteration restarts from the initial value 0xFFFF; a reused one would
        // carry on from the previous checksum.
        boost::crc_optimal<16, 0x8005, 0xFFFF, 0xFFFF, false, false> crc;
        crc.process_bytes(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(crc.checksum());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_crc16);
BENCHMARK(BM_crc16_boost);

}  // namespace

BENCHMARK_MAIN();
