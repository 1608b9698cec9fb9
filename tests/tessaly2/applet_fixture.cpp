/*
 * Builds the host-log lines that the tests expect from a search and from a pass over a pivot
 * table.
 */
#include "applet_fixture.h"

namespace tessaly2 {

Lines passCalls(int rows, int columns, bool hidden) {
    Lines calls;
    // Starting at i % 7 restarts the diagonal every seven rows: 21 rows by 7 columns give 3 * 28 =
    // 84 calls.
    for (int i = 0; i < rows; ++i)
        for (int j = i % 7; j < columns; ++j)
            calls << "DataCells.SetCellHidden(" + std::to_string(i) + ", " + std::to_string(j) + ", " +
                         support::flagText(hidden) + ")";
    return calls;
}

Lines searchCalls() {
    Lines calls{"OutputDocument.SetVisible(True)", "OutputDocument.Items()", "OutputItems.Count()"};
    for (int k = 0; k < 4; ++k) {
        const std::string item = "OutputItem#" + std::to_string(k);
        calls << "OutputItems.GetItem(" + std::to_string(k) + ")" << item + ".ItemType()" << item + ".Label()";
    }
    calls << "OutputItem#3.SetSelected(True)" << "OutputItem#3.Activate()";
    return calls;
}

}  // namespace tessaly2
