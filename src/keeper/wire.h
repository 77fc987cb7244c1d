// Bytes to and from the keeper's Unix sockets, which are non-blocking: each wait is bounded by
// a deadline, and a reader that has gone ends a write, never the process (no SIGPIPE).
#pragma once

#include <chrono>
#include <string_view>

namespace keeper {

// send's flags: no SIGPIPE where the system has the flag (Linux); macOS sets SO_NOSIGPIPE on
// the socket instead.
#ifdef MSG_NOSIGNAL
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0;
#endif

// Writes all of `bytes` to `fd` by `deadline`; false when it could not.
bool writeAllBy(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline);

// Waits until `fd` can be read or `deadline` passes; false at the deadline or on an error.
bool readableBy(int fd, std::chrono::steady_clock::time_point deadline);

// A new non-blocking, close-on-exec Unix stream socket connected to `path`: -1 and errno when
// the connection was not made at once (ECONNREFUSED: nothing listens; EAGAIN: its queue is full).
int connectTo(const char* path);

// Marks `fd` non-blocking and close-on-exec, and without SIGPIPE where the system has the
// socket option; false when it could not.
bool prepareSocket(int fd);

}  // namespace keeper
