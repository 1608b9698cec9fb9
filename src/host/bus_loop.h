// The host's bus connection inside the Qt event loop of its main thread: the connection's file
// descriptor watched by socket notifiers, its timeout by a timer, and the service's deferred work
// run as the loop's own events. No second thread.
#pragma once

#include "host/service/service.h"

#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>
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
    void quit() override;

private:
    // Handles every message that is ready, then watches for what the connection waits on next.
    void process();
    void watch();
    // Ends the host with a failure status and says why.
    void fail(const std::string& cause);

    sdbus::IConnection& connection_;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    // Also the context of the loop's deferred calls, so that none outlives the loop.
    QTimer timeout_;
    bool ended_ = false;
};

}  // namespace host
