// Runs a call on a thread with a small stack: a walk that recursed along a
// path of 10^5 vertices would overrun it, an explicit stack does not.
#pragma once

#include <functional>
#include <pthread.h>

namespace ws {

inline void run_on_small_stack(const std::function<void()> &call, size_t bytes = 256 * 1024) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto body = [](void *arg) -> void * {
        (*(const std::function<void()> *)arg)();
        return nullptr;
    };
    pthread_create(&thread, &attr, body, (void *)&call);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

} // namespace ws
