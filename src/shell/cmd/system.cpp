// Running command lines through the system's command interpreter, and the
// alarm that stands where a time limit would be armed.
#include "shell/cmd/command.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char **environ;

int com_system(const char *text) {
    std::fflush(zebout);
    std::fflush(zeberr);
    std::fflush(stdout);
    // As the C library's system(): the interrupt and quit keys reach the
    // child, and the shell waits for it.
    struct sigaction ignore {
    }, old_int, old_quit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string shell = "sh", option = "-c", command = text;
    char *argv[] = {shell.data(), option.data(), command.data(), nullptr};
    pid_t pid;
    int status = 127;
    if (posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environ) == 0) {
        int wait_status;
        pid_t got;
        while ((got = waitpid(pid, &wait_status, 0)) < 0 && errno == EINTR)
            ;
        if (got < 0)
            status = 1;
        else if (WIFEXITED(wait_status))
            status = WEXITSTATUS(wait_status);
        else if (WIFSIGNALED(wait_status))
            status = 128 + WTERMSIG(wait_status);
        else
            status = 1;
    }
    posix_spawnattr_destroy(&attributes);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return status;
}

int util_system(const char *text) {
    std::printf("system(%s)\n", text);
    return com_system(text);
}

void util_alarm(unsigned int) {
    std::fputs("Alarm cannot be supported under DOS - sorry\n", stdout);
}
