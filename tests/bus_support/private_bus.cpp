/*
 * Builds a throwaway session bus around a child dbus-daemon and manages the hosts that live on it.
 * The constructor writes the configuration and service file, points the environment at the new
 * folders, spawns the daemon and reads its address from a pipe; only then can hosts or connections
 * use the bus. The daemon leads a process group that hosts started by hand join, so teardown can
 * signal them together through the daemon's pid. Output goes to files in the bus's folder, which
 * are read back on request. Questions about the host's name go to the bus itself over a connection
 * opened at first need.
 */
#include "private_bus.h"

#include <sdbus-c++/sdbus-c++.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testbus {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The variables that the bus sets for the test program and its children, given back afterwards.
constexpr const char* environmentNames[] = {"DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS",
                                            "DBUS_STARTER_BUS_TYPE",    "XDG_CONFIG_HOME",
                                            "XDG_DATA_HOME",            "KESTRUM_REGISTRY"};
// The first number after the three standard streams. The spawned child puts the pipe's write end
// here, and the daemon's --print-address option is given the same number, so the two must agree.
constexpr int addressDescriptor = 3;
constexpr auto daemonStartTimeout = 10s;
constexpr auto daemonEndTimeout = 2s;
constexpr auto pollInterval = 5ms;

std::runtime_error failure(const std::string& what) { return std::runtime_error("private bus: " + what); }

// A file that is missing or cannot be read gives an empty string, not an error. Callers rely on
// this for logs that may not exist yet and for /proc entries whose process has just gone.
std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // A stream that failed to open stays failed through the write, so this one check covers both.
    if (!file) throw failure("cannot write " + path.string());
}

// Works character by character, so the ampersands it inserts are not escaped again: a<b&c becomes
// a&lt;b&amp;c. Quotes are left alone, which is enough for element text but not for an attribute
// value.
std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    return escaped;
}

// A command line as a .service file's Exec takes it, with the shell's single quotes.
std::string execQuoted(const std::string& path) {
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The listen entry names only a directory, so the daemon picks the socket's name itself and the
// address is unknown until it prints it.
std::string busConfiguration(const fs::path& serviceFolder) {
    // Only the build tree's service folder: never the person's own service files.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:tmpdir=/tmp</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>" + xmlEscaped(serviceFolder.string()) + "</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// Parameterized tests have slashes in their names, which would make nested folders:
// Sizes/Bus.Starts/0 becomes Sizes_Bus.Starts_0.
std::string currentTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return "environment";
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// The environment of a child: this process's, with `changes` ("NAME=value") in place.
std::vector<std::string> childEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    for (const std::string& change : changes) {
        // The name keeps its equals sign, so a change to PATH does not also remove a variable
        // whose name merely begins with PATH. When two changes name the same variable, the later
        // one wins.
        const std::string name = change.substr(0, change.find('=') + 1);
        std::erase_if(variables, [&](const std::string& variable) { return variable.rfind(name, 0) == 0; });
        variables.push_back(change);
    }
    return variables;
}

// The result borrows the strings' own buffers, so the vector must outlive it and stay unchanged.
// The null at the end is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& text : strings) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

struct Spawn {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // changes
    fs::path standardOutput;
    fs::path standardError;
    pid_t processGroup = 0;        // 0: a group of its own
    int addressWriteEnd = -1;      // given to the child as descriptor 3
    int deathSignal = SIGKILL;     // sent to the child when this process dies
};

// Takes the request by value because argv needs writable strings that live until the exec. All
// strings and pointer lists are built before the fork, since allocating memory in the child could
// deadlock on a lock that another thread held. A failed exec is not reported here: the pid is
// returned all the same, and the child ends with status 127.
pid_t spawn(Spawn request) {
    std::vector<char*> argv = pointers(request.arguments);
    std::vector<std::string> environment = childEnvironment(request.environment);
    std::vector<char*> envp = pointers(environment);
    const std::string out = request.standardOutput.string();
    const std::string err = request.standardError.string();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) throw failure(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Only calls that are safe after fork from here on.
        ::setpgid(0, request.processGroup);
        ::prctl(PR_SET_PDEATHSIG, request.deathSignal);
        // If the parent died before prctl took effect, its death signal will never arrive; a
        // changed parent pid reveals that, and the child ends itself.
        if (::getppid() != parent) ::_exit(127);
        const int input = ::open("/dev/null", O_RDONLY);
        const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int error = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || output < 0 || error < 0) ::_exit(127);
        ::dup2(input, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(error, STDERR_FILENO);
        // The pipe is opened close-on-exec, and dup2 gives a copy without that flag. When the
        // write end already has the wanted number, dup2 would do nothing and the flag would close
        // it at the exec, so it is cleared by hand.
        if (request.addressWriteEnd >= 0) {
            if (request.addressWriteEnd == addressDescriptor)
                ::fcntl(addressDescriptor, F_SETFD, 0);
            else
                ::dup2(request.addressWriteEnd, addressDescriptor);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Both sides set the group, so that neither a kill nor the child's exec can come first.
    ::setpgid(pid, request.processGroup == 0 ? pid : request.processGroup);
    return pid;
}

// Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL (9) gives 137.
int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Waits for a child; its status, or nothing after the timeout.
std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds timeout) {
    // The child is asked about before the clock is, so even a zero timeout notices one that has
    // already ended.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int waitStatus = 0;
        const pid_t ended = ::waitpid(pid, &waitStatus, WNOHANG);
        if (ended == pid) return statusOf(waitStatus);
        // An error other than an interruption means there is no such child to wait for, for
        // example because it was reaped before; waiting longer would not help.
        if (ended < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pollInterval);
    }
}

std::string readAddress(int readEnd, pid_t daemon, const fs::path& log) {
    std::string address;
    const auto deadline = Clock::now() + daemonStartTimeout;
    // A read may return only part of the line, so pieces are gathered until the newline arrives.
    // The time left is worked out anew on each round, so many small pieces cannot stretch the
    // total wait.
    while (address.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{readEnd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) == 0)
            throw failure("dbus-daemon (pid " + std::to_string(daemon) + ") gave no address in time; its log: " +
                          fileText(log));
        char block[256];
        const ssize_t count = ::read(readEnd, block, sizeof block);
        if (count < 0 && errno == EINTR) continue;
        // Zero bytes means that every write end is closed, so the daemon is gone or its exec
        // failed. This shows only because the constructor closes its own copy of the write end
        // before reading.
        if (count <= 0) throw failure("dbus-daemon ended before it gave its address; its log: " + fileText(log));
        address.append(block, static_cast<std::size_t>(count));
    }
    return address.substr(0, address.find('\n'));
}

// The processes of a group, but for its leader.
std::vector<pid_t> groupMembers(pid_t group) {
    std::vector<pid_t> members;
    std::error_code error;
    // With an error code, a /proc that cannot be opened gives an empty list instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = fileText(entry.path() / "stat");
        // pid (comm) state ppid pgrp ...: the name may hold blanks and parentheses, so read from
        // its last closing parenthesis.
        const std::size_t close = stat.rfind(')');
        // A process that ended since the listing gives empty text, and so has no parenthesis and
        // is skipped.
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        pid_t processGroup = 0;
        // From "42 (a) b) S 1 40 40" this reads state S, parent 1 and group 40.
        fields >> state >> parent >> processGroup;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        // Zombies are left out: they have already ended and only wait for their parent to reap
        // them.
        if (processGroup == group && pid != group && state != "Z") members.push_back(pid);
    }
    return members;
}

}  // namespace

// The build supplies the path as a macro. The local static is made on the first call, and the
// reference stays valid until the program exits.
const fs::path& hostProgram() {
    static const fs::path program = TESSALY_TEST_HOST_PROGRAM;
    return program;
}

const fs::path& sampleFolder() {
    static const fs::path folder = TESSALY_TEST_SAMPLE_FOLDER;
    return folder;
}

// A host started by hand.

HostProcess::HostProcess(pid_t pid, fs::path standardOutput, fs::path standardError)
    : pid_(pid), standardOutput_(std::move(standardOutput)), standardError_(std::move(standardError)) {}

HostProcess::~HostProcess() {
    // A known status means the child has been reaped, so its pid may by now belong to another
    // process and must not be signalled.
    if (status_) return;
    ::kill(pid_, SIGKILL);
    waitForChild(pid_, 10s);
}

// A child can be reaped only once, so its status is kept and later calls return it at once. After
// a timeout nothing is stored, and the call can be repeated.
std::optional<int> HostProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (!status_) status_ = waitForChild(pid_, timeout);
    return status_;
}

// Both read the file anew on each call, so a host that still runs gives what it has written so
// far.
std::string HostProcess::standardOutput() const { return fileText(standardOutput_); }
std::string HostProcess::standardError() const { return fileText(standardError_); }

// The bus.

PrivateBus::PrivateBus(std::string name) {
    // The running program's file name becomes part of the path, so equally named tests in
    // different programs do not share a folder.
    const fs::path program = fs::read_symlink("/proc/self/exe").filename();
    folder_ = fs::path(TESSALY_TEST_BUS_RUNS) / program / (name.empty() ? currentTestName() : name);
    // Clears what an earlier run left, such as a registry file or logs, which the new hosts would
    // otherwise find.
    fs::remove_all(folder_);
    const fs::path services = folder_ / "services";
    fs::create_directories(services);
    fs::create_directories(configHome());
    fs::create_directories(dataHome());
    writeFile(folder_ / "bus.conf", busConfiguration(services));
    writeFile(services / (std::string(hostBusName) + ".service"),
              std::string("[D-BUS Service]\nName=") + hostBusName + "\nExec=" + execQuoted(hostProgram().string()) +
                  "\n");

    for (const char* variable : environmentNames) {
        const char* value = std::getenv(variable);
        // Unset and empty are kept apart, so that end() removes a variable that was not there
        // rather than setting it to an empty value.
        savedEnvironment_.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // The daemon passes its environment on to the hosts it starts, so these go first.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_STARTER_ADDRESS");
    ::unsetenv("DBUS_STARTER_BUS_TYPE");
    ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    ::setenv("KESTRUM_REGISTRY", registryFile().c_str(), 1);

    int ends[2];
    // Close-on-exec keeps both ends out of the programs started later; the daemon receives only
    // the copy that spawn makes for it.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw failure(std::string("pipe: ") + std::strerror(errno));
    try {
        Spawn daemon;
        daemon.arguments = {"/usr/bin/dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(), "--nofork",
                            "--print-address=" + std::to_string(addressDescriptor)};
        daemon.standardOutput = folder_ / "daemon.out";
        daemon.standardError = folder_ / "daemon.log";
        daemon.addressWriteEnd = ends[1];
        // A daemon that ends cleanly removes its socket.
        daemon.deathSignal = SIGTERM;
        // No group is requested, so the daemon leads a new one whose id equals its pid. Every
        // later use of daemon_ as a group depends on this.
        daemon_ = spawn(daemon);
        ::close(ends[1]);
        address_ = readAddress(ends[0], daemon_, folder_ / "daemon.log");
        ::close(ends[0]);
    } catch (...) {
        ::close(ends[0]);
        // A constructor that throws gets no destructor call, so the daemon and the environment
        // have to be dealt with here.
        end();
        throw;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus() { end(); }

// Called by the destructor and by a constructor that fails midway, so each part copes with not
// having been set up. The connection goes first, while the daemon it talks to still runs.
// Resetting daemon_ and clearing the saved variables makes a second call do nothing.
void PrivateBus::end() noexcept {
    connection_.reset();
    // A negative pid addresses a whole group. Without this check the initial -1 would turn into 1
    // and aim the signal at process 1.
    if (daemon_ > 0) {
        ::kill(-daemon_, SIGTERM);
        // Only the daemon is waited for, which gives it time to remove its socket before the
        // SIGKILL to the group.
        const bool ended = waitForChild(daemon_, daemonEndTimeout).has_value();
        // Whatever is left of the group (a stopped host ignores SIGTERM until it goes on) ends now.
        ::kill(-daemon_, SIGKILL);
        // SIGKILL cannot be ignored, so this second wait is there to reap the daemon.
        if (!ended) waitForChild(daemon_, 10s);
        daemon_ = -1;
    }
    for (const auto& [variable, value] : savedEnvironment_) {
        if (value)
            ::setenv(variable.c_str(), value->c_str(), 1);
        else
            ::unsetenv(variable.c_str());
    }
    savedEnvironment_.clear();
}

std::string PrivateBus::daemonLog() const { return fileText(folder_ / "daemon.log"); }

// The count gives each host its own files, host-1.out and host-1.err for the first. The host
// inherits this process's variables, the bus address among them, with the given changes on top.
// Joining the daemon's group puts it within reach of end() and killHosts(), so the daemon must be
// running.
std::unique_ptr<HostProcess> PrivateBus::startHost(const std::vector<std::string>& arguments,
                                                   const std::vector<std::string>& environment) {
    const std::string number = std::to_string(++hostsStarted_);
    Spawn host;
    host.arguments = {hostProgram().string()};
    host.arguments.insert(host.arguments.end(), arguments.begin(), arguments.end());
    host.environment = environment;
    host.standardOutput = folder_ / ("host-" + number + ".out");
    host.standardError = folder_ / ("host-" + number + ".err");
    host.processGroup = daemon_;
    const pid_t pid = spawn(host);
    return std::make_unique<HostProcess>(pid, host.standardOutput, host.standardError);
}

Finished PrivateBus::runHost(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                             std::chrono::milliseconds timeout) {
    std::unique_ptr<HostProcess> host = startHost(arguments, environment);
    Finished finished;
    // After a timeout the output holds what was written up to then, and the host is killed when
    // its handle goes out of scope at the return.
    finished.status = host->waitForExit(timeout).value_or(-1);
    finished.standardOutput = host->standardOutput();
    finished.standardError = host->standardError();
    return finished;
}

void PrivateBus::registerHost() {
    const Finished registered = runHost({"--register"});
    // A timeout arrives here as -1 and so counts as a failure too.
    if (registered.status != 0)
        throw failure("kestrum-host --register failed (" + std::to_string(registered.status) +
                      "): " + registered.standardError);
}

// Asks the daemon, not the host: a method call sent to the host's name would make the daemon start
// it, and the question would change its own answer. The connection is opened on the first question
// and kept for the next ones.
bool PrivateBus::nameHasOwner() const {
    if (!connection_) connection_ = sdbus::createSessionBusConnectionWithAddress(address_);
    auto bus = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bool owned = false;
    bus->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(std::string(hostBusName))
        .storeResultsTo(owned);
    return owned;
}

// Checking the owner first also makes sure that connection_ is open before it is used here.
std::optional<pid_t> PrivateBus::hostProcess() const {
    if (!nameHasOwner()) return std::nullopt;
    auto bus = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    std::uint32_t pid = 0;
    try {
        bus->callMethod("GetConnectionUnixProcessID")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string(hostBusName))
            .storeResultsTo(pid);
    } catch (const sdbus::Error&) {
        return std::nullopt;  // the host went between the two questions
    }
    return static_cast<pid_t>(pid);
}

// The name is checked before the deadline, so a zero timeout still asks once. It only watches:
// something else has to start the host.
bool PrivateBus::waitForHost(std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (!nameHasOwner()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

bool PrivateBus::waitForNoHost(std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (nameHasOwner()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

// The group's leader, the daemon itself, is already left out by groupMembers. A host started by
// hand stays a zombie after the kill until its HostProcess reaps it, but its name is released as
// soon as its connection closes, and that is what the final wait looks for.
void PrivateBus::killHosts() {
    // The daemon's own helpers share its name and stay; everything else in the group is a host.
    for (pid_t member : groupMembers(daemon_)) {
        const std::string command = fileText(fs::path("/proc") / std::to_string(member) / "comm");
        if (command.rfind("dbus-daemon", 0) != 0) ::kill(member, SIGKILL);
    }
    waitForNoHost();
}

}  // namespace testbus
