// extract_zip against `unzip -q -o` on one generated archive of about 256 MiB (text that deflates
// well, incompressible data stored or barely deflated, and many small files), in one run: best
// wall time of each over a few interleaved repeats, and the ratio ours / unzip (target <= 1.0).
// Usage: bench_extract_zip [MiB (default 256)] [repeats (default 3)]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/process.h"
#include "engine/zip_extract.h"

namespace {

namespace fs = std::filesystem;

// The first element is the program and the rest are its arguments, so args must not be empty. It
// is taken by value because the program's name is erased from it.
bool run(std::vector<std::string> args) {
    const std::string program = args.front();
    args.erase(args.begin());
    const vm::engine::Result<vm::engine::CapturedRun> done =
        vm::engine::run_and_capture(program, args);
    return done.ok() && done->status.success();
}

// Xorshift state, which must be non-zero or every output would be zero. The writers take it by
// reference, so each file continues the sequence instead of repeating the previous one's bytes.
struct Random {
    std::uint64_t x;
    std::uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

void write_noise(const fs::path& path, std::size_t size, Random& rng) {
    // Rounded up to whole 8-byte words: 4097 bytes need 513 words, or 4104 bytes, of which only
    // the first 4097 are written.
    std::vector<std::uint64_t> words((size + 7) / 8);
    for (auto& w : words) {
        w = rng.next();
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
}

void write_text(const fs::path& path, std::size_t size, Random& rng) {
    static const char* const WORDS[] = {"le ",         "jeu ",     "dialogue ", "quête ",
                                        "traduction ", "épée ",    "village ",  "nuit ",
                                        "chapitre\n",  "Vellmoor "};
    std::string text;
    // The longest word takes 11 bytes, so the loop overshoots size by at most 10 and the text
    // never has to grow its buffer.
    text.reserve(size + 16);
    while (text.size() < size) {
        text += WORDS[rng.next() % std::size(WORDS)];
    }
    // Cuts the overshoot to the exact size, perhaps in the middle of a word or of an accented
    // letter's UTF-8 bytes.
    text.resize(size);
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(size));
}

// A quarter of the bytes in text files, half in noise files of mixed sizes, the rest in small
// files of both kinds.
void make_tree(const fs::path& root, std::size_t total) {
    Random rng{0x9E3779B97F4A7C15ull};
    std::size_t written = 0;
    // The three loops share written, so their limits are cumulative: for 256 MiB they stop at 64,
    // 192 and 256 MiB. Each may pass its limit by less than one file, and the next loop then
    // writes that much less.
    for (int i = 0; written < total / 4; ++i) {
        // From 1 MiB to just under 4 MiB.
        const std::size_t size = (1u << 20) + rng.next() % (3u << 20);
        fs::create_directories(root / "texte");
        write_text(root / "texte" / ("dialogues_" + std::to_string(i) + ".txt"), size, rng);
        written += size;
    }
    for (int i = 0; written < total * 3 / 4; ++i) {
        // From 4 KiB to just over 12 MiB.
        const std::size_t size = 4096 + rng.next() % (12u << 20);
        fs::create_directories(root / "donnees");
        write_noise(root / "donnees" / ("bloc_" + std::to_string(i) + ".bin"), size, rng);
        written += size;
    }
    for (int i = 0; written < total; ++i) {
        const std::size_t size = 256 + rng.next() % 65536;
        // Spread over 32 folders. As i and i % 32 have the same parity, even folders hold only
        // text and odd ones only noise.
        const fs::path folder = root / "petits" / std::to_string(i % 32);
        fs::create_directories(folder);
        if (i % 2 == 0) {
            write_text(folder / ("f" + std::to_string(i) + ".txt"), size, rng);
        } else {
            write_noise(folder / ("f" + std::to_string(i) + ".bin"), size, rng);
        }
        written += size;
    }
}

// Hands back the time as the result and the body's success through ok, so that a caller can reject
// the time of a failed run.
double seconds(const std::function<bool()>& body, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
    const int repeats = argc > 2 ? std::stoi(argv[2]) : 3;

    std::string pattern = (fs::temp_directory_path() / "vm-zip-bench-XXXXXX").string();
    const fs::path work = mkdtemp(pattern.data());
    const fs::path tree = work / "tree";
    const fs::path archive = work / "archive.zip";
    make_tree(tree, mib << 20);
    // The paths are passed as the script's $0 and $1 rather than pasted into it, so spaces in them
    // need no escaping. The cd makes the archive's names relative to the tree.
    if (!run({"sh", "-c", "cd \"$0\" && zip -q -r \"$1\" .", tree.string(), archive.string()})) {
        std::fprintf(stderr, "zip failed\n");
        return 1;
    }
    fs::remove_all(tree);
    std::size_t entries = 0;
    std::printf("archive %.1f MiB of %zu MiB of files\n",
                static_cast<double>(fs::file_size(archive)) / (1 << 20), mib);

    // Starts far above any real run, so the first repeat always replaces it.
    double ours = 1e9;
    double unzip = 1e9;
    const fs::path out = work / "out";
    for (int r = 0; r < repeats; ++r) {
        bool ok = false;
        // Each extractor starts without an output folder, and the removal stays outside the
        // timing. Taking turns within a repeat lets slow spells of the machine fall on both.
        fs::remove_all(out);
        ours =
            std::min(ours, seconds([&] { return vm::engine::extract_zip(archive, out).ok(); }, ok));
        if (!ok) {
            std::fprintf(stderr, "extract_zip failed\n");
            return 1;
        }
        // Counted once, from the first extraction, before the folder is removed for unzip.
        if (entries == 0) {
            for (const auto& e : fs::recursive_directory_iterator(out)) {
                entries += e.is_regular_file();
            }
        }
        fs::remove_all(out);
        unzip = std::min(
            unzip, seconds(
                       [&] {
                           return run({"unzip", "-q", "-o", archive.string(), "-d", out.string()});
                       },
                       ok));
        if (!ok) {
            std::fprintf(stderr, "unzip failed\n");
            return 1;
        }
    }
    fs::remove_all(work);
    // A ratio below 1 means extract_zip was faster: 0.9 s against 1.2 s gives 0.750.
    std::printf("%zu files; best of %d: extract_zip %.3f s, unzip -q -o %.3f s, ratio %.3f\n",
                entries, repeats, ours, unzip, ours / unzip);
    return 0;
}
