// kestrum-host as it starts: a batch job (--data, --run, --save and nothing else) runs here, on
// the engine alone, so that a script's job does not wait for the toolkit's and the bus's
// libraries to load (most of a small job's time). Everything else, a batch command line with
// anything odd in it included, goes on in the whole host, which this process becomes (the same
// process: it is executed in place of this program) and which reads the command line itself, so
// that every message, help text and exit status is its own.
#include "host/engine/batch.h"
#include "host/engine/text_checks.h"
#include "runtime/errors.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr int exitFailure = 1;
constexpr char programName[] = "kestrum-host";

int failure(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    return exitFailure;
}

// The batch job that the command line asks for, when it names each of --data, --run and --save
// at most once (--run and --save once), as "--name value" or "--name=value", in UTF-8, and
// nothing else.
std::optional<host::engine::BatchRequest> plainBatchRequest(int argc, char* argv[]) {
    host::engine::BatchRequest request;
    bool data = false, run = false, save = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (host::engine::firstInvalidUtf8(argument) != std::string_view::npos) return std::nullopt;
        std::string* value = nullptr;
        bool* seen = nullptr;
        std::string_view name = argument;
        if (name.starts_with("--")) name.remove_prefix(2);
        else return std::nullopt;
        const std::size_t equals = name.find('=');
        const std::string_view key = name.substr(0, equals);
        if (key == "data") value = &request.dataFile, seen = &data;
        else if (key == "run") value = &request.commandsFile, seen = &run;
        else if (key == "save") value = &request.outputFile, seen = &save;
        else return std::nullopt;
        if (*seen) return std::nullopt;
        *seen = true;
        if (equals != std::string_view::npos) {
            *value = std::string(name.substr(equals + 1));
        } else {
            if (i + 1 == argc || host::engine::firstInvalidUtf8(argv[i + 1]) != std::string_view::npos)
                return std::nullopt;
            *value = argv[++i];
        }
    }
    if (!run || !save) return std::nullopt;
    return request;
}

// The path of this program's file.
std::string ownPath() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}

bool isProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The whole host: installed, in the private program folder; in the build tree, beside this program.
int runWholeHost(char* argv[]) {
    const std::string self = ownPath();
    if (self.empty()) return failure("cannot find the host's own path (/proc/self/exe)");
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    std::string whole = folder + KESTRUM_INSTALLED_WHOLE_HOST;
    if (!isProgram(whole)) whole = folder + KESTRUM_BUILD_WHOLE_HOST;
    // What people and the bus start is this program, so the host registers this one.
    ::setenv("KESTRUM_HOST_PROGRAM", self.c_str(), 1);
    ::execv(whole.c_str(), argv);
    const int error = errno;
    return failure("cannot start the host's program " + whole + ": " + std::generic_category().message(error) +
                   "; install the host again");
}

int run(int argc, char* argv[]) {
    const std::optional<host::engine::BatchRequest> request = plainBatchRequest(argc, argv);
    if (!request) return runWholeHost(argv);
    try {
        host::engine::runBatch(*request, host::engine::readCommandsFromStandardInput);
        return 0;
    } catch (const runtime::RuntimeError& error) {
        return failure(error.descriptionUtf8());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef SIGPIPE
    // A reader of standard error that has gone must not end a batch job with a signal in place of
    // its exit status: the write fails (EPIPE) and is ignored, as in the whole host.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // As in the whole host: whatever escapes ends the program with a message and a failure
    // status, never with the run time's abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return failure("out of memory; close other programs or give the host a smaller file, then try again");
    } catch (const std::exception& error) {
        return failure(error.what());
    } catch (...) {
        return failure("an unexpected failure ended the host");
    }
}
