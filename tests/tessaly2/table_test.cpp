// The search for the "Correlations" table and the passes over its upper diagonal.
#include "applet_fixture.h"

#include <set>

using namespace tessaly2;
using platform::msgbox::Ok;

namespace {

using Cells = std::set<std::pair<int, int>>;

// The cells of one row from column `from` to column `to`.
void addRow(Cells& cells, int row, int from, int to) {
    for (int j = from; j <= to; ++j) cells.emplace(row, j);
}

}  // namespace

// A prepared applet whose output document the test fills: the passes run on real clicks.
class ATablePass : public CorrelationAppletTest {
protected:
    void prepareWith(std::function<void(support::RecordedOutputDocument&)> fill) {
        host.onRunCommands([fill](support::RecordingHost& h, const QString&) { fill(*h.lastNewOutputDocument); });
        start();
        ui.answerMessageBox(Ok);
    }
    support::RecordedOutputDocument& output() { return *host.lastNewOutputDocument; }
    support::RecordedDataCells& cellsOf(int item) { return output().items()[item]->pivotTable()->cells(); }
    QStringList callsAfter(const QString& line) {
        const QStringList& log = host.log();
        return log.mid(log.lastIndexOf(line) + 1);
    }
};

struct Grid {
    const char* name;
    int rows;
    int columns;
    Cells expected;
};

class AGridPass : public ATablePass, public ::testing::WithParamInterface<Grid> {};

TEST_P(AGridPass, HidesTheDiagonalAndAboveInEachSevenRowBlockAndRestoresThem) {
    const Grid& grid = GetParam();
    prepareWith([&](auto& document) { document.append(host.pivotTableItem("Correlations", grid.rows, grid.columns)); });
    ASSERT_TRUE(click("cmdRemove"));
    EXPECT_EQ(cellsOf(0).hiddenCells(), grid.expected);
    const QStringList removing = callsAfter("DataCells.RowCount()");
    EXPECT_EQ(removing.size(), static_cast<qsizetype>(grid.expected.size()) + 1);
    EXPECT_EQ(removing.last(), "OutputItem#0.Deactivate()");
    EXPECT_EQ(ui.captions().mid(ui.captions().size() - 3),
              (QStringList{"lblStatus: Removing upper diagonal of each matrix", "lblStatus: Removing upper diagonal cells",
                           "lblStatus: Done removing upper diagonal"}));

    ASSERT_TRUE(click("cmdRestore"));
    EXPECT_TRUE(cellsOf(0).hiddenCells().empty());
    EXPECT_EQ(callsAfter("DataCells.RowCount()").size(), removing.size());
    EXPECT_EQ(ui.captions().mid(ui.captions().size() - 3),
              (QStringList{"lblStatus: Restoring upper diagonal of each matrix",
                           "lblStatus: Restoring upper diagonal cells", "lblStatus: Done Restoring Upper Diagonal"}));
}

namespace {

Cells sevenBySeven() {
    Cells cells;
    for (int i = 0; i < 7; ++i) addRow(cells, i, i, 6);
    return cells;
}

Cells twentyOneBySeven() {
    Cells cells;
    for (int i = 0; i < 21; ++i) addRow(cells, i, i % 7, 6);
    return cells;
}

Cells threeColumns() {
    Cells cells;
    addRow(cells, 0, 0, 2);
    addRow(cells, 1, 1, 2);
    addRow(cells, 2, 2, 2);  // rows 3 to 6 get no call
    addRow(cells, 7, 0, 2);
    return cells;
}

Cells nineColumns() {
    Cells cells;
    for (int i = 0; i < 9; ++i) addRow(cells, i, i % 7, 8);
    return cells;
}

const Grid grids[] = {
    {"SevenBySeven", 7, 7, sevenBySeven()},
    {"TwentyOneBySeven", 21, 7, twentyOneBySeven()},
    {"ThreeColumnsAndAShortLastBlock", 8, 3, threeColumns()},
    {"NineColumns", 9, 9, nineColumns()},
    {"NoRows", 0, 7, {}},
    {"NoColumns", 7, 0, {}},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Grids, AGridPass, ::testing::ValuesIn(grids),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ATablePass, CallsTheDiagonalCellsOfSevenBySevenInRowOrder) {
    prepareWith([&](auto& document) { document.append(host.pivotTableItem("Correlations", 7, 7)); });
    click("cmdRemove");
    EXPECT_EQ(callsAfter("DataCells.RowCount()").mid(0, 8),
              (QStringList{"DataCells.SetCellHidden(0, 0, True)", "DataCells.SetCellHidden(0, 1, True)",
                           "DataCells.SetCellHidden(0, 2, True)", "DataCells.SetCellHidden(0, 3, True)",
                           "DataCells.SetCellHidden(0, 4, True)", "DataCells.SetCellHidden(0, 5, True)",
                           "DataCells.SetCellHidden(0, 6, True)", "DataCells.SetCellHidden(1, 1, True)"}));
}

// ---- The search ------------------------------------------------------------------------------

TEST_F(ATablePass, ActivatesTheFirstOfTwoMatchesAndNeverReadsTheSecond) {
    prepareWith([&](auto& document) {
        document.append(host.pivotTableItem("Correlations", 7, 7));
        document.append(host.pivotTableItem("Correlations", 7, 7));
    });
    click("cmdRemove");
    EXPECT_FALSE(host.log().filter("OutputItem#1.").size());
    EXPECT_TRUE(output().items()[0]->selected());
    EXPECT_EQ(form->objItem.shared(), output().items()[0]);
}

TEST_F(ATablePass, PassesOverNearMissesInLabelAndType) {
    prepareWith([&](auto& document) {
        document.append(host.pivotTableItem("correlations", 7, 7));
        document.append(host.pivotTableItem(" Correlations", 7, 7));
        document.append(host.pivotTableItem("Correlations ", 7, 7));
        document.append(host.item(4, "Correlations"));
        document.append(host.pivotTableItem("Correlations", 7, 7));
    });
    click("cmdRemove");
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(host.log().contains(QStringLiteral("OutputItem#%1.ItemType()").arg(k)));
        EXPECT_TRUE(host.log().contains(QStringLiteral("OutputItem#%1.Label()").arg(k)));
        EXPECT_FALSE(output().items()[k]->selected());
    }
    EXPECT_TRUE(output().items()[4]->selected());
    EXPECT_EQ(cellsOf(4).hiddenCells().size(), 28u);
}

TEST_F(ATablePass, WithNoMatchOnTheFirstRemovalEndsTheProgramBeforeAnyStatusText) {
    prepareWith([&](auto& document) { document.append(host.item(1, "Log")); });
    ui.answerMessageBox(Ok);
    EXPECT_FALSE(click("cmdRemove"));
    EXPECT_EQ(ui.messageBoxes().back().prompt, "Run-time error '91':\r\n\r\nObject variable not set");
    EXPECT_EQ(ui.captions().back(), "lblStatus: Running Correlations Procedure");
    EXPECT_TRUE(form->objPivotTable.isNothing());
    EXPECT_EQ(form->objItem.shared(), output().items()[0]);
}

TEST_F(ATablePass, WithoutItemsReadsNoItemAndKeepsTheEarlierOnes) {
    prepareWith([&](auto& d) { d.append(host.pivotTableItem("Correlations", 7, 7)); });
    click("cmdRemove");
    const auto item = form->objItem;
    const auto table = form->objPivotTable;
    // The user deletes every item of the output in the host.
    output().clearItems();
    host.clearLog();
    click("cmdRestore");
    EXPECT_EQ(host.log().mid(0, 3), (QStringList{"OutputDocument.SetVisible(True)", "OutputDocument.Items()",
                                                 "OutputItems.Count()"}));
    EXPECT_EQ(host.log()[3], "PivotTable.GetDataCells()");  // the earlier table, with no search of items
    EXPECT_EQ(form->objItem, item);
    EXPECT_EQ(form->objPivotTable, table);
    EXPECT_EQ(host.log().last(), "OutputItem#0.Deactivate()");
}

TEST_F(ATablePass, WithNoMatchAfterAnEarlierMatchUsesTheEarlierTable) {
    prepareWith([&](auto& d) {
        d.append(host.item(1, "Log"));
        d.append(host.pivotTableItem("Correlations", 7, 7));
    });
    click("cmdRemove");
    const auto table = form->objPivotTable;
    output().append(host.item(3, "Notes"));
    // The table's label changes in the host: no item matches any longer.
    auto items = output().items();
    output().replaceItem(1, host.item(5, "Correlations (edited)"));
    host.clearLog();
    ASSERT_TRUE(click("cmdRestore"));
    EXPECT_EQ(form->objPivotTable, table);
    EXPECT_TRUE(items[1]->pivotTable()->cells().hiddenCells().empty());
    EXPECT_EQ(host.log().last(), "OutputItem#2.Deactivate()");  // the last item examined
}

TEST_F(ATablePass, StopsAtAnErrorMidPassWithNoDeactivate) {
    prepareWith([&](auto& d) { d.append(host.pivotTableItem("Correlations", 7, 7)); });
    host.failOn("DataCells.SetCellHidden", runtime::ErrorCode::HostFailed);
    ui.answerMessageBox(Ok);
    EXPECT_FALSE(click("cmdRemove"));
    EXPECT_EQ(host.log().last(), "DataCells.SetCellHidden(0, 0, True)");
    EXPECT_EQ(ui.captions().back(), "lblStatus: Removing upper diagonal cells");
    EXPECT_EQ(ui.messageBoxes().back().prompt,
              "Run-time error '-2147221503':\r\n\r\nThe host could not carry out the operation");
    EXPECT_TRUE(ui.ended());
}

TEST_F(ATablePass, RefusesAnItemCountBeyondSixteenBits) {
    prepareWith([&](auto& d) {
        for (int k = 0; k < 32768; ++k) d.append(host.item(1, "Log"));
    });
    ui.answerMessageBox(Ok);
    EXPECT_FALSE(click("cmdRemove"));
    EXPECT_EQ(host.log().last(), "OutputItems.Count()");
    EXPECT_EQ(ui.messageBoxes().back().prompt, "Run-time error '6':\r\n\r\nOverflow");
}

TEST_F(ATablePass, RefusesAnActivatedItemThatIsNoPivotTable) {
    prepareWith([&](auto& d) { d.append(host.item(5, "Correlations")); });
    ui.answerMessageBox(Ok);
    EXPECT_FALSE(click("cmdRemove"));
    EXPECT_EQ(host.log().last(), "OutputItem#0.Activate()");
    EXPECT_EQ(ui.messageBoxes().back().prompt, "Run-time error '13':\r\n\r\nType mismatch");
}

// ---- A whole session ------------------------------------------------------------------------

TEST_F(ATablePass, RemoveRestoreRemoveMatchesCallForCall) {
    start();
    ui.answerMessageBox(Ok);
    click("cmdRemove");
    const qsizetype firstRemoval = host.log().size();
    click("cmdRestore");
    click("cmdRemove");
    const QStringList pass = QStringList{"PivotTable.GetDataCells()", "DataCells.ColumnCount()", "DataCells.RowCount()"};
    const QStringList restore = searchCalls() + pass + passCalls(21, 7, false) + QStringList{"OutputItem#3.Deactivate()"};
    const QStringList remove = searchCalls() + pass + passCalls(21, 7, true) + QStringList{"OutputItem#3.Deactivate()"};
    EXPECT_EQ(host.log().mid(firstRemoval), restore + remove);
    EXPECT_EQ(host.log().mid(firstRemoval - remove.size(), remove.size()), remove);
}
