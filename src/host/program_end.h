// How the host's two programs end (kestrum-host, the batch front, and the whole host it hands
// everything else to): a failure on standard error with the program's name and status 1.
#pragma once

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace host {

inline constexpr int exitFailure = 1;
inline constexpr char programName[] = "kestrum-host";

inline int failure(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    return exitFailure;
}

// Runs the program. A reader of standard error that has gone must not end the host with its
// documents: with SIGPIPE ignored a write there fails (EPIPE), which every writer ignores, and the
// signal stays ignored across an exec into the whole host. Whatever escapes ends the program with
// a message and the failure status, never with the run time's abort.
template <class Run>
int runToTheEnd(Run run) {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return failure("out of memory; close other programs or give the host a smaller file, then try again");
    } catch (const std::exception& error) {
        return failure(error.what());
    } catch (...) {
        return failure("an unexpected failure ended the host");
    }
}

}  // namespace host
