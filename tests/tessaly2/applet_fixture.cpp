#include "applet_fixture.h"

namespace tessaly2 {

QStringList passCalls(int rows, int columns, bool hidden) {
    QStringList calls;
    for (int i = 0; i < rows; ++i)
        for (int j = i % 7; j < columns; ++j)
            calls << QStringLiteral("DataCells.SetCellHidden(%1, %2, %3)").arg(i).arg(j).arg(support::flagText(hidden));
    return calls;
}

QStringList searchCalls() {
    QStringList calls{"OutputDocument.SetVisible(True)", "OutputDocument.Items()", "OutputItems.Count()"};
    for (int k = 0; k < 4; ++k)
        calls << QStringLiteral("OutputItems.GetItem(%1)").arg(k) << QStringLiteral("OutputItem#%1.ItemType()").arg(k)
              << QStringLiteral("OutputItem#%1.Label()").arg(k);
    calls << "OutputItem#3.SetSelected(True)" << "OutputItem#3.Activate()";
    return calls;
}

}  // namespace tessaly2
