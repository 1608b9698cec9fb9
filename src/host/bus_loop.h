// The host's bus connection inside the Qt event loop of its main thread: the connection's file
// descriptor watched by socket notifiers, its timeout by a timer, and the service's deferred work
// run as the loop's own events. No second thread.
#pragma once

#include "host/service/service.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sdbus-c++/TypeTraits.h>

#include <functional>
#include <memory>
#include <vector>
#include <set>
#include <string>

namespace sdbus {
class IConnection;
}

namespace host {

class BusEventLoop final : public service::EventLoop {
public:
    explicit BusEventLoop(sdbus::IConnection& connection);
    ~BusEventLoop() override;
    BusEventLoop(const BusEventLoop&) = delete;
    BusEventLoop& operator=(const BusEventLoop&) = delete;

    // Starts watching the connection; the messages already queued are handled at once.
    void start();

    void post(std::function<void()> task) override;
    void afterThisMessage(std::function<void()> task) override;
    void quit() override;

private:
    // Handles every message that is ready, then watches for what the connection waits on next.
    void process();
    void watch();
    // Ends the host with a failure status and says why.
    void fail(const std::string& cause);
    void runAfterMessage();

    sdbus::IConnection& connection_;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    // Also the context of the loop's deferred calls, so that none outlives the loop.
    QTimer timeout_;
    std::vector<std::function<void()>> afterMessage_;
    bool ended_ = false;
};

// The connections that have called the host and are still on the bus, by their unique names: one
// is heard at its first method call on the host's objects and forgotten when the bus says that its
// name has no owner any more (NameOwnerChanged). Both matches stand from the start, so that no
// caller comes or goes unheard; the bus delivers a caller's calls before the news of its end.
class BusCallers {
public:
    // `lastLeft` runs each time the last caller still connected has gone.
    BusCallers(sdbus::IConnection& connection, std::function<void()> lastLeft);
    ~BusCallers();
    BusCallers(const BusCallers&) = delete;
    BusCallers& operator=(const BusCallers&) = delete;

    bool anyConnected() const { return !callers_.empty(); }

private:
    std::string ownName_;
    std::function<void()> lastLeft_;
    std::set<std::string> callers_;
    sdbus::Slot calls_;
    sdbus::Slot departures_;
};

}  // namespace host
