/*
 * Drives an sdbus-c++ connection from Qt's event loop and keeps the set of clients that have
 * called the host. Socket and timer events lead to process(), which drains the ready messages,
 * runs the work left for after each one, and ends in watch(), which sets the notifier and timer
 * for the next wait. start() must run before any of this, since watch() uses the notifiers it
 * creates. quit() and fail() set ended_, which turns later events into no-ops. BusCallers hangs
 * two match handlers on the connection, and they run as its messages are processed.
 */
#include "host/bus_loop.h"

#include <QCoreApplication>

#include <sdbus-c++/Error.h>
#include <sdbus-c++/IConnection.h>
#include <sdbus-c++/Message.h>

#include <poll.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace host {
namespace {

constexpr int exitFailure = 1;

constexpr char busDaemonName[] = "org.freedesktop.DBus";
// Every call to an object of the host; the bus routes only the calls meant for this connection.
constexpr char callsToTheHost[] = "type='method_call',path_namespace='/org/kestrum/Host1'";
constexpr char nameChanges[] =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged'";

}  // namespace

BusEventLoop::BusEventLoop(sdbus::IConnection& connection) : connection_(connection) {
    // Each watch() sets the timeout afresh from what the connection asks for, so a repeating timer
    // would only wake the loop needlessly.
    timeout_.setSingleShot(true);
    QObject::connect(&timeout_, &QTimer::timeout, [this] { process(); });
}

BusEventLoop::~BusEventLoop() = default;

void BusEventLoop::start() {
    const int fd = connection_.getEventLoopPollData().fd;
    readable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    writable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    // A socket can be written nearly all the time, so this notifier would fire without pause.
    // watch() enables it while the connection has output waiting.
    writable_->setEnabled(false);
    QObject::connect(readable_.get(), &QSocketNotifier::activated, [this] { process(); });
    QObject::connect(writable_.get(), &QSocketNotifier::activated, [this] { process(); });
    // Messages that arrived while the objects were registered wait in the connection's buffer,
    // where the descriptor no longer shows them.
    QTimer::singleShot(0, &timeout_, [this] { process(); });
}

void BusEventLoop::post(std::function<void()> task) {
    // Runs from the event loop, not inside post(). Standard exceptions stop here because they must
    // not pass through Qt, and a failed task leaves the host running, unlike a failure in
    // process().
    QTimer::singleShot(0, &timeout_, [this, task = std::move(task)] {
        if (ended_) return;
        try {
            task();
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "kestrum-host: out of memory in work left to the event loop\n");
        } catch (const std::exception& error) {
            std::fprintf(stderr, "kestrum-host: %s\n", error.what());
        }
        // The task may have queued signals for the bus.
        watch();
    });
}

void BusEventLoop::afterThisMessage(std::function<void()> task) { afterMessage_.push_back(std::move(task)); }

void BusEventLoop::runAfterMessage() {
    std::vector<std::function<void()>> tasks;
    // The swap lets a task call afterThisMessage() without changing the list being walked; what it
    // adds waits for the next run.
    tasks.swap(afterMessage_);
    for (const auto& task : tasks) task();
}

void BusEventLoop::quit() {
    ended_ = true;
    QCoreApplication::exit(0);
}

void BusEventLoop::process() {
    if (ended_) return;
    try {
        while (connection_.processPendingRequest()) {
            runAfterMessage();
            // A task may have called quit(); messages still waiting are then left unhandled.
            if (ended_) return;
        }
        // Picks up work added since the last run in the loop, for example by one of those tasks or
        // by a posted one.
        runAfterMessage();
    } catch (const sdbus::Error& error) {
        fail("lost the connection to the session bus (" + error.getMessage() + ")");
        return;
    } catch (const std::bad_alloc&) {
        fail("out of memory");
        return;
    } catch (const std::exception& error) {
        fail(error.what());
        return;
    }
    watch();
}

void BusEventLoop::watch() {
    if (ended_) return;
    try {
        const sdbus::IConnection::PollData data = connection_.getEventLoopPollData();
        writable_->setEnabled((data.events & POLLOUT) != 0);
        // Negative means that the connection has no deadline; 0 makes the timer fire on the next
        // pass of the loop.
        const int milliseconds = data.getPollTimeout();
        if (milliseconds < 0)
            timeout_.stop();
        else
            timeout_.start(milliseconds);
    } catch (const sdbus::Error& error) {
        fail("lost the connection to the session bus (" + error.getMessage() + ")");
    } catch (const std::exception& error) {
        fail(error.what());
    }
}

void BusEventLoop::fail(const std::string& cause) {
    std::fprintf(stderr, "kestrum-host: %s; the host ends.\n", cause.c_str());
    ended_ = true;
    QCoreApplication::exit(exitFailure);
}

BusCallers::BusCallers(sdbus::IConnection& connection, std::function<void()> lastLeft)
    : ownName_(connection.getUniqueName()), lastLeft_(std::move(lastLeft)) {
    calls_ = connection.addMatch(callsToTheHost, [this](sdbus::Message& call) {
        const std::string sender = call.getSender();
        // Leaves out the host's own connection and the bus daemon, which would otherwise count as
        // clients. The set keeps a client once however often it calls.
        if (!sender.empty() && sender != ownName_ && sender != busDaemonName) callers_.insert(sender);
    });
    departures_ = connection.addMatch(nameChanges, [this](sdbus::Message& signal) {
        std::string name, oldOwner, newOwner;
        signal >> name >> oldOwner >> newOwner;
        // An empty new owner means that the name is gone: ":1.42", ":1.42", "" removes that
        // client. Names that have not called the host erase nothing, so lastLeft_ does not run for
        // them.
        if (!newOwner.empty() || callers_.erase(name) == 0) return;
        if (callers_.empty()) lastLeft_();
    });
}

BusCallers::~BusCallers() = default;

}  // namespace host
