// The logger's cost on the calling thread and the rate at which its reader empties the ring into
// a file, next to spdlog's asynchronous logger doing the same work.

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "logger/log_core.h"
#include "logger/logger.h"

namespace {

std::string scratch_file(const char* name)
{
    return "/tmp/" + std::string(name) + "." + std::to_string(getpid());
}

void file_sink(const korvane_log_record* record)
{
    auto* file = static_cast<FILE*>(record->context);
    std::fprintf(file, "%s\n", record->line);
    std::fflush(file);
}

// One KR_LOG call with the process-wide logger running and a file sink behind it.
void BM_KrLogCall(benchmark::State& state)
{
    static FILE* file = nullptr;
    if (state.thread_index() == 0) {
        file = std::fopen(scratch_file("bench_kr.log").c_str(), "w");
        korvane_log_add_sink(KR_LOG_DEBUG, file_sink, file);
    }
    int i = 0;
    for (auto _ : state)
        KR_LOG(KR_LOG_INFO, "frame %d decoded in %d us, queue %s", i++, 1234, "video");
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        korvane_log_remove_sink(file_sink, nullptr);
        std::fclose(file);
        std::remove(scratch_file("bench_kr.log").c_str());
    }
}
BENCHMARK(BM_KrLogCall)->Threads(1)->Threads(8)->UseRealTime();

void print(kr_log::LogCore& core, const char* format, ...) __attribute__((format(printf, 2, 3)));
void print(kr_log::LogCore& core, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    core.print(KR_LOG_INFO, "bench", format, args);
    va_end(args);
}

void discard(const korvane_log_record*) {}

// The log call alone while the ring has room. In BM_KrLogCall the reader (every 10 ms) falls
// behind a tight loop, so most of those calls find the ring full and drop their record; here a
// LogCore of its own is emptied between batches, outside the timing, so every call stores.
void BM_KrLogCallWithRoom(benchmark::State& state)
{
    kr_log::LogCore core;
    core.start_storing();
    core.append_sink({KR_LOG_DEBUG, discard, nullptr});
    std::atomic<bool> never_stop{false};
    constexpr int kBatch = 3000;  // about 300 kB of records, below the ring's size
    int i = 0;
    for (auto _ : state) {
        print(core, "frame %d decoded in %d us, queue %s", i++, 1234, "video");
        if (i % kBatch == 0) {
            state.PauseTiming();
            core.deliver_pending(never_stop);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KrLogCallWithRoom);

// The reader's side: records per second from a full ring into a file sink, flushed per line.
void BM_KrReaderToFile(benchmark::State& state)
{
    const std::string path = scratch_file("bench_reader.log");
    FILE* file = std::fopen(path.c_str(), "w");
    kr_log::LogCore core;
    core.start_storing();
    core.append_sink({KR_LOG_DEBUG, file_sink, file});
    std::atomic<bool> never_stop{false};
    constexpr int kRecords = 3000;  // about 300 kB of records, below the ring's size
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kRecords; ++i)
            print(core, "frame %d decoded in %d us, queue %s", i, 1234, "video");
        state.ResumeTiming();
        core.deliver_pending(never_stop);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    std::fclose(file);
    std::remove(path.c_str());
}
BENCHMARK(BM_KrReaderToFile)->Unit(benchmark::kMillisecond);

std::shared_ptr<spdlog::logger> make_spdlog(const std::string& path)
{
    static bool pool_ready = false;
    if (!pool_ready) {
        spdlog::init_thread_pool(8192, 1);
        pool_ready = true;
    }
    auto logger = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench", path, true);
    logger->set_pattern("%L %t %d.%m %H:%M:%S:%e %!: %v");
    logger->flush_on(spdlog::level::info);  // flushed per line, as the file sink is
    return logger;
}

void BM_SpdlogAsyncCall(benchmark::State& state)
{
    static std::shared_ptr<spdlog::logger> logger;
    if (state.thread_index() == 0)
        logger = make_spdlog(scratch_file("bench_spd.log"));
    int i = 0;
    for (auto _ : state)
        logger->info("frame {} decoded in {} us, queue {}", i++, 1234, "video");
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        spdlog::drop("bench");
        logger.reset();
        std::remove(scratch_file("bench_spd.log").c_str());
    }
}
BENCHMARK(BM_SpdlogAsyncCall)->Threads(1)->Threads(8)->UseRealTime();

// spdlog's end to end rate: log a batch and wait until its worker has written all of it.
void BM_SpdlogAsyncToFile(benchmark::State& state)
{
    const std::string path = scratch_file("bench_spd_batch.log");
    auto logger = make_spdlog(path);
    constexpr int kRecords = 3000;
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i)
            logger->info("frame {} decoded in {} us, queue {}", i, 1234, "video");
        logger->flush();
        while (spdlog::thread_pool()->queue_size() != 0)
            ;
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    spdlog::drop("bench");
    std::remove(path.c_str());
}
BENCHMARK(BM_SpdlogAsyncToFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
