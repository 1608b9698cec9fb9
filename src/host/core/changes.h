// What the host's operations changed, for the windows that show the documents: the Qt windows and
// the Win32 ones hear the same notifications, whichever face (bus, COM, a person) made the change.
#pragma once

#include "host/engine/engine.h"

namespace host::core {

// What a change did to an output document.
enum class OutputChange {
    ItemsAdded,   // new items at its end
    Selection,    // an item selected or unselected
    Activation,   // a pivot table activated or deactivated
    Cells,        // cells hidden or shown
    Saved,        // saved to a file: its name and unsaved state change
};

// Told of each change right after it was made, on the thread of the host's loop. The windows
// coalesce what they hear into one refresh; an observer must not call back into the host's
// operations from here.
class ChangeObserver {
public:
    virtual ~ChangeObserver() = default;
    virtual void dataDocumentAdded(engine::DataDocument& document) = 0;
    virtual void outputDocumentAdded(engine::OutputDocument& document) = 0;
    // WindowState, Left, Top, Width, Height or Visible set.
    virtual void windowChanged(const engine::DataDocument& document) = 0;
    virtual void windowChanged(const engine::OutputDocument& document) = 0;
    virtual void outputChanged(const engine::OutputDocument& document, OutputChange change) = 0;
    // Another output document became the designated one.
    virtual void designationChanged() = 0;
    // The document is closing, whoever asked (a window, Close() on the bus or over COM): it is still
    // whole here and gone once this returns, so an observer lets go of every reference to it now.
    // A closed designated document is followed by designationChanged().
    virtual void dataDocumentClosing(const engine::DataDocument& document) { static_cast<void>(document); }
    virtual void outputDocumentClosing(const engine::OutputDocument& document) { static_cast<void>(document); }
    // Whether the two above let go of the document. A close that a caller asks for (Close() over the
    // bus or COM) is refused while the observer would keep a document that is gone: windows that
    // still drew it would read freed memory.
    virtual bool releasesClosedDocuments() const { return false; }
};

// The observer of a host or service that nobody watches.
class NoChanges final : public ChangeObserver {
public:
    void dataDocumentAdded(engine::DataDocument&) override {}
    void outputDocumentAdded(engine::OutputDocument&) override {}
    void windowChanged(const engine::DataDocument&) override {}
    void windowChanged(const engine::OutputDocument&) override {}
    void outputChanged(const engine::OutputDocument&, OutputChange) override {}
    void designationChanged() override {}
    bool releasesClosedDocuments() const override { return true; }
};

}  // namespace host::core
