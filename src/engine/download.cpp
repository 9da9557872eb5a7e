/*
 * Runs curl as a child process and follows it by polling until it ends. Curl writes the body and
 * the response headers to two side files next to the destination. Each round compares the body's
 * size with the length found in the headers and stores the result as progress between the caller's
 * two bounds. Only when curl ends with success is the body renamed onto the destination.
 */
#include "engine/download.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/process.h"
#include "engine/text.h"

namespace vm::engine {

namespace {

constexpr std::string_view CONNECT_TIMEOUT_SECONDS = "15";
constexpr std::string_view MAX_TIME_SECONDS = "180";
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(120);

// Replaces the last extension, so data.win gives data.dl_part. Destinations that differ only in
// their extension share side files and must not be downloaded at the same time.
std::filesystem::path side_file(const std::filesystem::path& destination, std::string_view ext) {
    std::filesystem::path side = destination;
    side.replace_extension(ext);
    return side;
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// An unsigned decimal that fits in 64 bits: digits only, one optional leading "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // from_chars accepts no plus sign, hence the step above. Checking the end pointer rejects
    // "12x", and a value beyond 64 bits comes back as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

void store_progress(const StateRef& state, float value) {
    with_state(state, [&](SharedState& s) { s.progress = value; });
}

}  // namespace

std::optional<std::uint64_t> announced_length(std::string_view headers) {
    std::size_t start = 0;
    // The last line may lack a newline: end then becomes the text's size, and start moves one past
    // it, which ends the loop.
    while (start <= headers.size()) {
        std::size_t end = headers.find('\n', start);
        if (end == std::string_view::npos) {
            end = headers.size();
        }
        const std::string_view line = headers.substr(start, end - start);
        start = end + 1;

        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            !equals_ignore_ascii_case(trim_whitespace(line.substr(0, colon)), "content-length")) {
            continue;
        }
        // A value that does not parse falls through to the next line, but a zero ends the search.
        // A zero length would otherwise become a divisor in the progress calculation.
        if (const auto length = parse_unsigned(trim_whitespace(line.substr(colon + 1)))) {
            if (*length == 0) {
                return std::nullopt;
            }
            return length;
        }
    }
    return std::nullopt;
}

Result<void> download_with_curl(std::string_view url, const std::filesystem::path& destination,
                                const StateRef& state, float from, float to) {
    const std::filesystem::path body = side_file(destination, "dl_part");
    const std::filesystem::path header = side_file(destination, "dl_hdr");
    // Leftovers of an earlier run must go first, or the first rounds could measure an old body
    // against an old length.
    remove_quietly(body);
    remove_quietly(header);

    // The side files go to curl as their own bytes: a lossy text of a name that is not UTF-8
    // would send curl's output to another file than the one renamed at the end.
    std::vector<std::string> args = {"-fsSL",
                                     "-A",
                                     std::string(USER_AGENT),
                                     "--connect-timeout",
                                     std::string(CONNECT_TIMEOUT_SECONDS),
                                     "--max-time",
                                     std::string(MAX_TIME_SECONDS),
                                     "-D",
                                     header.string(),
                                     "-o",
                                     body.string()};
    args.insert(args.end(), CURL_PROTOCOL_ARGS.begin(), CURL_PROTOCOL_ARGS.end());
    // As the value of --url, a link that begins with "-" is still only an address.
    args.emplace_back("--url");
    args.emplace_back(url);

    SpawnOptions options;
    options.stderr_mode = ChildStream::Pipe;
    Result<Child> started = spawn_process("curl", args, options);
    if (!started) {
        return fail(
            fill_template("curl introuvable ou impossible à lancer : {}", {started.error()}));
    }
    Child& curl = *started;
    // Nobody reads curl's messages, but a full pipe must never make it wait for us.
    set_non_blocking(curl.stderr_fd());

    const float span = to - from;
    for (;;) {
        Result<std::optional<ExitStatus>> polled = curl.try_wait();
        if (!polled) {
            return fail(fill_template("Erreur attente curl : {}", {polled.error()}));
        }
        // An empty status means curl is still running; the loop then updates the progress and
        // sleeps.
        if (const std::optional<ExitStatus>& status = *polled) {
            remove_quietly(header);
            if (!status->success()) {
                remove_quietly(body);
                const std::optional<int> code = status->code();
                // An exit code of 22 is shown as "Some(22)"; "None" stands for an end without an
                // exit code.
                const std::string shown = code ? "Some(" + std::to_string(*code) + ")" : "None";
                return fail(
                    fill_template("Téléchargement échoué (curl code {}) pour {}", {shown, url}));
            }
            store_progress(state, to);
            std::error_code error;
            // Both names are in the same folder, so the rename replaces the destination in one
            // step and readers never see a partly written file.
            std::filesystem::rename(body, destination, error);
            if (error) {
                remove_quietly(body);
                return fail(fill_template("Finalisation du téléchargement impossible : {}",
                                          {error.message()}));
            }
            return success();
        }

        // Emptied every round, because curl would block on a full pipe and the loop would wait for
        // it.
        discard_pending(curl.stderr_fd());
        // Early on the header file may be missing or incomplete; without a length the progress
        // stays as it was.
        if (const auto headers = read_utf8_file(header)) {
            if (const auto length = announced_length(*headers)) {
                std::error_code error;
                const std::uintmax_t size = std::filesystem::file_size(body, error);
                if (!error) {
                    // The cap matters because the length may be a redirect's, smaller than the
                    // real body. From 0.2 to 0.6, 50 of 200 bytes give 0.25 and store 0.3.
                    const float fraction =
                        std::min(1.0f, static_cast<float>(size) / static_cast<float>(*length));
                    store_progress(state, from + fraction * span);
                }
            }
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

}  // namespace vm::engine
