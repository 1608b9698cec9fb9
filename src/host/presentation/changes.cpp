/*
 * Two switches turn a reported change into refresh flags: heardOf maps a change of output contents
 * to what the windows hear, and refreshesFor maps that to stale parts, kept apart for the
 * document's own window and for every output window. Neither holds state; ChangeGatherer::hear
 * merges the flags until the backend draws.
 */
#include "host/presentation/changes.h"

namespace host::presentation {

Refreshes refreshesFor(Heard heard) {
    switch (heard) {
        case Heard::DocumentAdded: return {Placement | Title, 0};
        // Every output title is redone, since the window that loses the designation changes as
        // well.
        case Heard::DesignatedDocumentAdded: return {Placement | Title, Title};
        case Heard::WindowSettings: return {Placement, 0};
        // New output is unsaved output: the title's mark follows it.
        case Heard::ItemsAdded: return {Items | Title, 0};
        case Heard::Selection: return {Selection, 0};
        case Heard::Activation: return {Drawing, 0};
        case Heard::Cells: return {Drawing | Title, 0};
        case Heard::Saved: return {Title, 0};
        case Heard::DesignationChanged: return {0, Title};
    }
    return {};
}

Heard heardOf(core::OutputChange change) {
    switch (change) {
        case core::OutputChange::ItemsAdded: return Heard::ItemsAdded;
        case core::OutputChange::Selection: return Heard::Selection;
        case core::OutputChange::Activation: return Heard::Activation;
        case core::OutputChange::Cells: return Heard::Cells;
        case core::OutputChange::Saved: return Heard::Saved;
    }
    return Heard::ItemsAdded;
}

}  // namespace host::presentation
