// apply_xdelta's speed. With three arguments (SOURCE PATCH OUTPUT) it applies one patch and exits,
// for xdelta_compare.py to measure as a process next to `xdelta3 -d`; without, Google Benchmark
// times the decoder's hot paths on generated data.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/native/vcdiff_decoder.h"
#include "engine/process.h"
#include "engine/xdelta.h"

namespace {

// A xorshift generator: the same seed gives the same bytes on each run. The state must not start
// at zero, since shifts and XORs would keep it there; the added 1 makes even seed 0 start from 1.
std::vector<uint8_t> generated(size_t size, uint64_t seed) {
    std::vector<uint8_t> out(size);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x >> 32);
    }
    return out;
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// True only if the process could be run and also exited successfully.
bool run(const std::vector<std::string>& args) {
    const auto result = vm::engine::run_and_capture("xdelta3", args);
    return result.ok() && result->status.success();
}

// A 32 MiB source and a target edited from it every 64 KiB, patched with xdelta3.
struct Fixture {
    std::filesystem::path dir;
    Fixture() {
        // mkdtemp overwrites the six X's in place, so it needs a writable string rather than a
        // temporary path's c_str().
        std::string pattern = (std::filesystem::temp_directory_path() / "vm-bench-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        std::vector<uint8_t> source = generated(32 << 20, 1);
        std::vector<uint8_t> target = source;
        // 32 MiB in steps of 64 KiB makes 512 edits. XOR with 0xFF flips every bit, so each edited
        // byte is sure to differ, and the length stays the same.
        for (size_t i = 0; i < target.size(); i += 65536) {
            target[i] ^= 0xFF;
        }
        write_file(dir / "source", source);
        write_file(dir / "target", target);
        // One patch per secondary compression, named patch.none and patch.lzma; BM_apply_xdelta
        // builds the same names from its kind argument.
        for (const char* kind : {"none", "lzma"}) {
            run({"-e", "-f", "-q", "-S", kind, "-s", (dir / "source").string(),
                 (dir / "target").string(), (dir / (std::string("patch.") + kind)).string()});
        }
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

// Built on the first call and shared by both patch benchmarks, so applying a single patch from the
// command line never generates these files. The static's destructor removes the folder at normal
// exit.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_apply_xdelta(benchmark::State& state, const char* kind) {
    // Fetched before the loop, so that generating the files and running xdelta3 stay out of the
    // timing.
    Fixture& f = fixture();
    for (auto _ : state) {
        auto result = vm::engine::apply_xdelta(
            f.dir / "source", f.dir / (std::string("patch.") + kind), f.dir / "output");
        if (!result.ok()) {
            state.SkipWithError(result.error().c_str());
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    // Throughput counts the 32 MiB of decoded output, not the size of the patch.
    state.SetBytesProcessed(state.iterations() * (32 << 20));
}
BENCHMARK_CAPTURE(BM_apply_xdelta, none, "none")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_apply_xdelta, lzma, "lzma")->Unit(benchmark::kMillisecond);

void BM_adler32(benchmark::State& state) {
    std::vector<uint8_t> data = generated(8 << 20, 2);
    for (auto _ : state) {
        // 1 is Adler-32's starting value; DoNotOptimize keeps the otherwise unused checksum from
        // being dropped.
        benchmark::DoNotOptimize(xd3_adler32(1, data.data(), data.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_adler32);

}  // namespace

int main(int argc, char** argv) {
    // Three arguments starting with a dash are benchmark flags, so they go on to Google Benchmark
    // instead.
    if (argc == 4 && argv[1][0] != '-') {
        auto result = vm::engine::apply_xdelta(argv[1], argv[2], argv[3]);
        if (!result.ok()) {
            std::fprintf(stderr, "%s\n", result.error().c_str());
            return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
