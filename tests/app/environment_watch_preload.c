// Preloaded into the program under test: once the process has started a thread, every change
// of the environment or of the locale is written as one line ("setenv NAME from library") to
// the file that VM_WATCH_LOG names, since glibc allows none of them beside other threads.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int threads_started;
static char log_path[4096];

__attribute__((constructor)) static void read_log_path(void) {
    const char* path = getenv("VM_WATCH_LOG");
    if (path != NULL && strlen(path) < sizeof log_path) {
        strcpy(log_path, path);
    }
}

static void record(const char* call, const char* argument, const void* caller) {
    if (!atomic_load(&threads_started) || log_path[0] == '\0') {
        return;
    }
    Dl_info info;
    const char* library = dladdr(caller, &info) != 0 && info.dli_fname != NULL ? info.dli_fname
                                                                                : "?";
    char line[8192];
    const int n = snprintf(line, sizeof line, "%s %s from %s\n", call,
                           argument != NULL ? argument : "(null)", library);
    const int fd = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, (size_t)n) < 0) {
            /* nothing to do: the test sees a missing line */
        }
        close(fd);
    }
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
    atomic_store(&threads_started, 1);
    return NEXT(pthread_create)(thread, attributes, start, argument);
}

int setenv(const char* name, const char* value, int overwrite) {
    record("setenv", name, __builtin_return_address(0));
    return NEXT(setenv)(name, value, overwrite);
}

int unsetenv(const char* name) {
    record("unsetenv", name, __builtin_return_address(0));
    return NEXT(unsetenv)(name);
}

int putenv(char* entry) {
    record("putenv", entry, __builtin_return_address(0));
    return NEXT(putenv)(entry);
}

int clearenv(void) {
    record("clearenv", NULL, __builtin_return_address(0));
    return NEXT(clearenv)();
}

// A query (no locale given) changes nothing.
char* setlocale(int category, const char* locale) {
    if (locale != NULL) {
        record("setlocale", locale, __builtin_return_address(0));
    }
    return NEXT(setlocale)(category, locale);
}
