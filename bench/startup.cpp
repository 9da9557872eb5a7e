// Start-up of the program as a user sees it: from the exec to the first presented pixel,
// measured from outside by a poller that reads the centre pixel of the screen, where the
// centred window shows its first frame. Beside it, the same for a bare SDL2 window of the same
// size (bench/bare_window.c), the least any program of ours could take: runs of the two
// alternate, so that both see the same load. On an Xvfb of its own (1920 × 1080), with an
// empty HOME and working folder; one warm-up run of each, then 11 of each; prints both medians
// and maxima and the ratio of the medians.
// Usage: bench_startup [path of vellmoor-patcher [path of the bare window]]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RUNS = 11;
constexpr double TARGET_RATIO = 1.5;

struct Server {
    pid_t pid = -1;
    std::string display;
};

Server start_xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    Server s;
    s.pid = ::fork();
    if (s.pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                 "1920x1080x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
        s.display.push_back(c);
    }
    ::close(fds[0]);
    s.display = ":" + s.display;
    return s;
}

unsigned long centre_pixel(Display* display) {
    const Window root = DefaultRootWindow(display);
    XImage* image = XGetImage(display, root, 960, 540, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
    XDestroyImage(image);
    return pixel;
}

// Milliseconds from the exec to the first non-black centre pixel; negative when none came.
double one_run(Display* display, const std::string& display_name, const std::string& program,
               const std::filesystem::path& folder) {
    const unsigned long background = centre_pixel(display);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("DISPLAY", display_name.c_str(), 1);
        ::setenv("HOME", folder.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(127);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    double ms = -1.0;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        if (centre_pixel(display) != background) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The window is gone once the server shows the background again.
    while (centre_pixel(display) != background) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : VM_PATCHER;
    const std::string bare_window = argc > 2 ? argv[2] : VM_BARE_WINDOW;
    const Server server = start_xvfb();
    if (server.pid <= 0 || server.display == ":") {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    Display* display = nullptr;
    for (int i = 0; i < 100 && display == nullptr; ++i) {
        display = XOpenDisplay(server.display.c_str());
        if (display == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    char pattern[] = "/tmp/vm-startup-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    int status = 0;
    if (display == nullptr || folder == nullptr) {
        std::fprintf(stderr, "no display or no folder\n");
        status = 1;
    } else {
        std::vector<double> bare;
        std::vector<double> times;
        one_run(display, server.display, bare_window, folder);  // warm-up
        one_run(display, server.display, program, folder);
        for (int i = 0; i < RUNS; ++i) {
            bare.push_back(one_run(display, server.display, bare_window, folder));
            times.push_back(one_run(display, server.display, program, folder));
        }
        auto failed = [](const std::vector<double>& t) {
            return std::any_of(t.begin(), t.end(), [](double ms) { return ms < 0; });
        };
        if (failed(bare) || failed(times)) {
            std::fprintf(stderr, "a run showed no window within 10 s\n");
            status = 1;
        } else {
            std::sort(bare.begin(), bare.end());
            std::sort(times.begin(), times.end());
            const double ratio = times[RUNS / 2] / bare[RUNS / 2];
            std::printf("start-up, exec to first presented pixel, %d runs of each:\n", RUNS);
            std::printf("  bare SDL2 window   median %6.1f ms, max %6.1f ms\n", bare[RUNS / 2],
                        bare.back());
            std::printf("  vellmoor-patcher   median %6.1f ms, max %6.1f ms\n", times[RUNS / 2],
                        times.back());
            std::printf("  ratio of the medians %.2f (target: <= %.1f)\n", ratio, TARGET_RATIO);
            status = ratio <= TARGET_RATIO ? 0 : 2;
        }
        XCloseDisplay(display);
    }
    if (folder != nullptr) {
        std::filesystem::remove_all(folder);
    }
    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, nullptr, 0);
    return status;
}
