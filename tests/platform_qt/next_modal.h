// Drives the next modal dialog from inside its own event loop, as a person would, so that no test waits for one.
// Declare it before the call that shows the dialog; an action that has not run by then dies with it.
#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <string>

class WhenNextModalShows {
public:
    explicit WhenNextModalShows(std::function<void(QWidget&)> action) : action_(std::move(action)) { poll(); }
    WhenNextModalShows(const WhenNextModalShows&) = delete;
    WhenNextModalShows& operator=(const WhenNextModalShows&) = delete;

    bool ran() const { return ran_; }

private:
    void poll() {
        QTimer::singleShot(0, &context_, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return poll();
            ran_ = true;
            action_(*modal);
        });
    }

    std::function<void(QWidget&)> action_;
    bool ran_ = false;
    QObject context_;  // last, so it goes first and takes the pending poll with it
};

// The dialog as the class that the test expects; throws, and so fails the test, when it is another.
template <class Dialog>
Dialog& as(QWidget& modal) {
    auto* dialog = qobject_cast<Dialog*>(&modal);
    if (!dialog) throw std::logic_error("the modal dialog is a " + std::string(modal.metaObject()->className()));
    return *dialog;
}
