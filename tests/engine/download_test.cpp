/*
 * Runs download_with_curl() against a local HTTP server and checks the result, the destination,
 * the files left beside it and the shared progress value. The fixture supplies a served folder, an
 * output folder and the server; addresses that start with "/_" ask it for special replies such as
 * slow bodies, redirects and errors. Progress and side files exist only while curl runs, so those
 * tests need a second thread to watch during the call. Most tests end by listing the output
 * folder, since the side files must be gone after success and failure alike. The last test feeds
 * header texts straight to announced_length(), whose rules explain how the bar behaves in the
 * progress cases.
 */
#include "engine/download.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/http_server_fixture.h"
#include "engine/scoped_env.h"
#include "engine/test_temp_dir.h"

namespace vm::engine {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Makes a new block whose bar already stands at `progress`, usually the `from` of the download.
// The field is written directly because no other thread knows the block yet.
StateRef state_at(float progress) {
    auto block = std::make_shared<SharedBlock>();
    block->data.progress = progress;
    return block;
}

// Goes through with_state() because a download on another thread may be changing the block at the
// same moment.
float progress_of(const StateRef& state) {
    return with_state(state, [](SharedState& s) { return s.progress; });
}

// Downloads on a second thread and records the shared progress every few milliseconds.
struct SampledDownload {
    // A starting value only: the worker overwrites it before it sets `done`.
    Result<void> result = success();
    std::vector<float> samples;
};

SampledDownload download_sampled(const std::string& url, const fs::path& destination,
                                 const StateRef& state, float from, float to) {
    SampledDownload out;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        // Written by the worker before `done` is set and read by the caller after join(), so it
        // needs no lock of its own.
        out.result = download_with_curl(url, destination, state, from, to);
        done = true;
    });
    // A download that ends before the first look leaves no samples at all, so callers must check
    // for that before they judge the list.
    while (!done) {
        out.samples.push_back(progress_of(state));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    return out;
}

std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

class Download : public ::testing::Test {
  protected:
    test::TempDir served;
    test::TempDir out;
    // Declared after `served` because it takes that path; it is therefore also destroyed before
    // the folder is.
    test::HttpServer server{served.path()};
};

TEST_F(Download, ReplacesTheDestinationAndClearsLeftovers) {
    const std::string content(300000, 'p');
    write_file(served / "patch.xdelta", content);
    write_file(out / "patch.xdelta", "ancien");
    // These two stand for an interrupted run. Their content must not leak into the new file, and
    // the old length of 3 must not drive the bar.
    write_file(out / "patch.dl_part", "reste d'un essai interrompu");
    write_file(out / "patch.dl_hdr", "Content-Length: 3\n");
    const StateRef state = state_at(0.2f);

    const Result<void> result =
        download_with_curl(server.url("/patch.xdelta"), out / "patch.xdelta", state, 0.2f, 0.72f);

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file(out / "patch.xdelta"), content);
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"patch.xdelta"});
    // The comparison is exact, so the end of the download has to store `to` itself and not a sum
    // that could be rounded.
    EXPECT_EQ(progress_of(state), 0.72f);
}

TEST_F(Download, SendsTheUserAgent) {
    ASSERT_TRUE(
        download_with_curl(server.url("/_headers/0"), out / "h.txt", state_at(0.0f), 0.0f, 1.0f)
            .ok());
    // The server answers this address with the request's own headers, so the downloaded file shows
    // what curl sent.
    EXPECT_NE(
        read_file(out / "h.txt").find("User-Agent: VellmoorHalvanePatcher/1.0.0 (Dravik-Ormund)\n"),
        std::string::npos)
        << read_file(out / "h.txt");
}

// A folder name that is not UTF-8 still gets the file: curl writes where the rename looks.
TEST_F(Download, FolderNameThatIsNotUtf8) {
    write_file(served / "p.xdelta", "contenu");
    const fs::path folder = out / "jeu\xff";
    fs::create_directories(folder);

    const Result<void> result = download_with_curl(server.url("/p.xdelta"), folder / "p.xdelta",
                                                   state_at(0.0f), 0.0f, 1.0f);

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file(folder / "p.xdelta"), "contenu");
    // A path converted to valid UTF-8 on its way to curl would show up here as a second folder
    // with a replacement character in its name.
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"jeu\xff"});
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"p.xdelta"});
}

struct SideFileCase {
    const char* destination;
    const char* body;
    const char* header;
};

void PrintTo(const SideFileCase& c, std::ostream* out) {
    *out << c.destination;
}

class DownloadSideFiles : public Download, public ::testing::WithParamInterface<SideFileCase> {};

// The side files replace the extension, or add one to a name without it.
TEST_P(DownloadSideFiles, GrowBesideTheDestination) {
    const SideFileCase& c = GetParam();
    const StateRef state = state_at(0.0f);
    // Plain bool, unlike `done`: the watcher alone uses it until join(), and the main thread reads
    // it afterwards.
    bool seen = false;
    std::atomic<bool> done = false;
    std::thread watcher([&] {
        while (!done && !seen) {
            // Both files must be there in the same look, which proves that they exist together
            // during the transfer.
            seen = fs::exists(out / c.body) && fs::exists(out / c.header);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // 4000 bytes in pieces of 500 with 40 ms between them take about 8 x 40 = 320 ms, which leaves
    // a watcher that looks every 5 ms plenty of chances.
    const Result<void> result = download_with_curl(server.url("/_trickle/4000?chunk=500&ms=40"),
                                                   out / c.destination, state, 0.0f, 1.0f);
    // Set whatever the result was, so the watcher ends even if the side files never appeared.
    done = true;
    watcher.join();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(seen);
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{c.destination});
}

// Only the last extension is replaced: "pack.tar.gz" gives "pack.tar.dl_part".
INSTANTIATE_TEST_SUITE_P(
    Names, DownloadSideFiles,
    ::testing::Values(SideFileCase{"patch.xdelta", "patch.dl_part", "patch.dl_hdr"},
                      SideFileCase{"runner", "runner.dl_part", "runner.dl_hdr"},
                      SideFileCase{"pack.tar.gz", "pack.tar.dl_part", "pack.tar.dl_hdr"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(Download, ServerErrorLeavesTheDestinationAlone) {
    write_file(out / "runner", "ancien runner");
    const std::string url = server.url("/_status/404");

    const Result<void> result =
        download_with_curl(url, out / "runner", state_at(0.96f), 0.96f, 0.99f);

    ASSERT_FALSE(result.ok());
    // 22 is curl's exit code for an HTTP error status when it is told to fail on one. "Some(22)"
    // is part of the message text, and the test below for a signal expects "None" in the same
    // place.
    EXPECT_EQ(result.error(), "Téléchargement échoué (curl code Some(22)) pour " + url);
    EXPECT_EQ(read_file(out / "runner"), "ancien runner");
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"runner"});
}

// The pid of our child named curl, once there is one.
pid_t find_curl_child() {
    DIR* proc = ::opendir("/proc");
    pid_t found = 0;
    while (dirent* entry = ::readdir(proc)) {
        // Many entries of /proc are not processes, and a process can end during the walk. In both
        // cases no line can be read and the entry is skipped.
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // The line starts like "123 (name) S 45". The name may itself contain spaces or brackets,
        // so it runs from the first opening bracket to the last closing one.
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        int parent = 0;
        // Skips the state letter after the name, then reads the parent's pid.
        std::sscanf(line.c_str() + close + 1, " %*c %d", &parent);
        // Comparing the parent keeps the test from killing a curl that some other program started.
        if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == "curl") {
            found = static_cast<pid_t>(std::stoi(line.substr(0, open)));
        }
    }
    ::closedir(proc);
    return found;
}

TEST_F(Download, CurlEndedBySignalReportsNone) {
    write_file(out / "pack.zip", "ancien");
    // 100000 bytes by 100 every 50 ms would take about 50 seconds, so curl is still at work when
    // the signal comes.
    const std::string url = server.url("/_trickle/100000?chunk=100&ms=50");
    std::thread killer([&] {
        for (int i = 0; i < 500; ++i) {
            // Waits for the body file as well as the process, so the signal lands when there is
            // something to clean up.
            if (const pid_t curl = find_curl_child();
                curl > 0 && fs::exists(out / "pack.dl_part")) {
                ::kill(curl, SIGKILL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    const Result<void> result =
        download_with_curl(url, out / "pack.zip", state_at(0.1f), 0.1f, 0.72f);
    // Must come before the ASSERT below, which returns from the test on failure: destroying a
    // thread that is still joinable ends the whole program.
    killer.join();

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Téléchargement échoué (curl code None) pour " + url);
    EXPECT_EQ(read_file(out / "pack.zip"), "ancien");
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"pack.zip"});
}

// What the bar does while curl runs. Every sample stays within [from, to] in all cases; the
// samples just before the end may already show `to`.
enum class Course {
    Moves,     // some poll lands strictly inside the range
    Waits,     // nothing between `from` and `to`: the bar jumps at the end
    TopEarly,  // most of the time at `to` already
    // Only the bounds and the final value are checked.
    Any,
};

struct ProgressCase {
    const char* name;
    const char* path;
    Course course;
};

void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << c.name;
}

class DownloadProgress : public Download, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(DownloadProgress, StaysWithinTheRange) {
    const ProgressCase& c = GetParam();
    // Also the starting value of the state, so samples taken before the first update are already
    // within the range.
    constexpr float from = 0.2f;
    constexpr float to = 0.65f;
    const StateRef state = state_at(from);

    const SampledDownload run =
        download_sampled(server.url(c.path), out / "p.xdelta", state, from, to);

    ASSERT_TRUE(run.result.ok()) << run.result.error();
    ASSERT_FALSE(run.samples.empty());
    for (const float p : run.samples) {
        EXPECT_GE(p, from);
        EXPECT_LE(p, to);
    }
    // Strict on both sides: samples at exactly `from` or `to` say nothing about movement. The
    // final check relies on the same exact equality.
    const auto between = std::count_if(run.samples.begin(), run.samples.end(),
                                       [&](float p) { return p > from && p < to; });
    const auto at_top = std::count(run.samples.begin(), run.samples.end(), to);
    switch (c.course) {
        case Course::Moves:
            EXPECT_GT(between, 0);
            break;
        case Course::Waits:
            EXPECT_EQ(between, 0);
            // The body takes about 20 x 50 ms = 1 second, so up to some 200 samples are taken. A
            // bar that jumps at the end is at the top for just the last few, far below half.
            EXPECT_LT(at_top * 2, static_cast<long>(run.samples.size()));
            break;
        case Course::TopEarly:
            EXPECT_EQ(between, 0);
            // The redirect announces 5 bytes and the first piece of the body has 1000, so the bar
            // is held at `to` almost from the start and most samples show it.
            EXPECT_GT(at_top * 2, static_cast<long>(run.samples.size()));
            break;
        case Course::Any:
            break;
    }
    EXPECT_EQ(progress_of(state), to);
}

// A chunked reply announces no length, so there is nothing to measure the body against and the bar
// waits. In the redirect cases the target's `?`, `=` and `&` are percent-encoded so that they stay
// inside the `to` parameter.
INSTANTIATE_TEST_SUITE_P(
    Responses, DownloadProgress,
    ::testing::Values(
        ProgressCase{"announced", "/_trickle/20000?chunk=1000&ms=50", Course::Moves},
        ProgressCase{"chunked", "/_trickle_chunked/20000?chunk=1000&ms=50", Course::Waits},
        // The redirect's own length is the first that parses: the body soon outgrows it.
        ProgressCase{"redirect_length", "/_redirect/5?to=/_trickle/20000%3Fchunk%3D1000%26ms%3D50",
                     Course::TopEarly},
        // A redirect announcing 0 hides the final length: the bar waits for the end.
        ProgressCase{"redirect_zero", "/_redirect/0?to=/_trickle/20000%3Fchunk%3D1000%26ms%3D50",
                     Course::Waits},
        // curl stops at the announced length; the rest never reaches the body file.
        ProgressCase{"overlong", "/_overlong/10?sent=100000", Course::Any}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Download, RenameFailureRemovesTheBody) {
    write_file(served / "data.win", "octets");
    // A file cannot be renamed over a folder, so the transfer succeeds and the last step fails.
    // The entry inside lets the test check that the folder was left as it was.
    fs::create_directories(out / "data.win" / "occupé");

    const Result<void> result =
        download_with_curl(server.url("/data.win"), out / "data.win", state_at(0.0f), 0.0f, 1.0f);

    ASSERT_FALSE(result.ok());
    // Only the start is compared, because the rest is the system's own error text.
    EXPECT_TRUE(result.error().starts_with("Finalisation du téléchargement impossible : "))
        << result.error();
    EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"data.win"});
    EXPECT_TRUE(fs::is_directory(out / "data.win" / "occupé"));
}

TEST_F(Download, WithoutCurlOnThePath) {
    test::TempDir empty_bin;
    // The fixture is already built at this point, so the empty PATH affects just the calls below.
    test::ScopedEnv path("PATH", empty_bin.path().string());

    const Result<void> result =
        download_with_curl(server.url("/x"), out / "x.zip", state_at(0.0f), 0.0f, 1.0f);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "curl introuvable ou impossible à lancer : No such file or directory");
}

// A link is only ever an address of the web: never an option of curl, never a local file.
TEST_F(Download, HostileLinksFetchNothing) {
    // The file really exists, so a link that reached it would succeed and be noticed.
    write_file(served / "secret.txt", "local");
    // Two links start with a dash and could be read as options, one names a local file directly,
    // and the last is a web address that redirects to a local file. The restriction must therefore
    // hold after a redirect too.
    const std::vector<std::string> links = {
        "--version",
        "-o" + (out / "injected").string(),
        "file://" + (served / "secret.txt").string(),
        server.url("/_redirect/0?to=file://") + (served / "secret.txt").string(),
    };
    for (const std::string& link : links) {
        const Result<void> result =
            download_with_curl(link, out / "f.bin", state_at(0.0f), 0.0f, 1.0f);
        EXPECT_FALSE(result.ok()) << link;
        // Checks the whole folder and not just f.bin, so it also catches the "injected" file that
        // the second link would create, and any side file.
        EXPECT_TRUE(fs::is_empty(out.path())) << link;
    }
}

// The name is matched without regard to case, with blanks allowed around name and value and a
// leading plus accepted. A line that does not parse is passed over for the next:
// 18446744073709551616 is one more than 64 bits can hold, so the following line wins. A 0 does
// parse and ends the search, but is reported as no length, so the 900 after it is not used.
TEST(AnnouncedLength, FirstLineThatParsesWins) {
    const struct {
        const char* headers;
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 1000},
        {"content-LENGTH: 1000\n", 1000},
        {"  Content-Length  :\t+42 \r\n", 42},
        {"Content-Length: -5\nContent-Length: 7\n", 7},
        {"Content-Length: 12abc\nContent-Length: 8\n", 8},
        {"Content-Length:\nContent-Length: +\nContent-Length: 9\n", 9},
        {"Content-Length: 18446744073709551616\nContent-Length: 18446744073709551615\n",
         18446744073709551615u},
        {"HTTP/1.1 302 Found\r\nContent-Length: 5\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: "
         "900\r\n",
         5},
        {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: "
         "900\r\n",
         std::nullopt},
        {"Content-Type: text/plain\nX-Content-Length: 5\n", std::nullopt},
        {"Content-Length 5\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(announced_length(c.headers), c.length) << c.headers;
    }
}

}  // namespace
}  // namespace vm::engine
