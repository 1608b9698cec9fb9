// The search for the "Correlations" table and the passes over its upper diagonal.
#include "applet_fixture.h"

#include <gtest/gtest-spi.h>

#include <set>
#include <source_location>
#include <string>

using namespace tessaly2;
using platform::msgbox::Ok;

namespace {

using Cells = std::set<std::pair<int, int>>;

// The cells of one row from column `from` to column `to`.
void addRow(Cells& cells, int row, int from, int to) {
    // The last column is included, so addRow(cells, 1, 1, 2) adds (1, 1) and (1, 2); a start
    // beyond the end adds nothing.
    for (int j = from; j <= to; ++j) cells.emplace(row, j);
}

}  // namespace

// A prepared applet whose output document the test fills: the passes run on real clicks.
class ATablePass : public CorrelationAppletTest {
protected:
    // Has to come before the first click on cmdRemove. The fill does not run here but inside that
    // click, when the set-up has the host run its commands and the new output document already
    // exists. It takes the place of the host's usual output, so items count from 0 in the order
    // the test appends them. Its reference captures stay valid because the clicks happen in the
    // same test body.
    void prepareWith(std::function<void(support::RecordedOutputDocument&)> fill) {
        host.onRunCommands([fill](support::RecordingHost& h, const Text&) { fill(*h.lastNewOutputDocument); });
        start();
        // Answers the save-files question of the first removal; a test that also expects an error
        // message queues a second answer.
        ui.answerMessageBox(Ok);
    }
    // The output document that the set-up created; when there is none, a failure and an empty one.
    support::RecordedOutputDocument& output(std::source_location caller = std::source_location::current()) {
        if (host.lastNewOutputDocument) return *host.lastNewOutputDocument;
        // The default argument is evaluated where the call is written, so the failure points at
        // the test's own line and not at this helper.
        support::failAt(caller, "expected the set-up's output document, but the host made none");
        return noOutput;
    }
    // The cells of the pivot table at `item` of that document; when there is none, a failure and
    // empty cells.
    support::RecordedDataCells& cellsOf(std::size_t item,
                                        std::source_location caller = std::source_location::current()) {
        const auto& document = host.lastNewOutputDocument;
        // The order of the checks matters: the document must exist before its items are counted,
        // and the index must be in range before the item is asked for its table.
        if (document && item < document->items().size() && document->items()[item]->pivotTable() != nullptr)
            return document->items()[item]->pivotTable()->cells();
        support::failAt(caller, "expected a pivot table as item " + std::to_string(item) +
                                    " of the set-up's output document, but " +
                                    (document ? "it holds " + std::to_string(document->items().size()) + " items"
                                              : std::string("the host made none")));
        return noCells;
    }
    // The log keeps growing over several clicks, and the tests rely on getting the lines after the
    // latest match: after a removal and a restore, only the calls of the restore come back.
    Lines callsAfter(const std::string& line) { return host.log().after(line); }

private:
    support::RecordedOutputDocument noOutput{host, "no output document"};
    support::RecordedDataCells noCells{host, 0, 0};
};

struct Grid {
    const char* name;
    int rows;
    int columns;
    // Row and column, from 0, of each cell that a removal must hide.
    Cells expected;
};

class AGridPass : public ATablePass, public ::testing::WithParamInterface<Grid> {};

// In row i the hidden cells start at column i % 7 and run to the last column, so the diagonal
// starts again at column 0 in rows 7, 14 and so on. A restore must make the same number of calls
// and leave nothing hidden.
TEST_P(AGridPass, HidesTheDiagonalAndAboveInEachSevenRowBlockAndRestoresThem) {
    const Grid& grid = GetParam();
    prepareWith([&](auto& document) {
        document.append(host.pivotTableItem(u"Correlations", grid.rows, grid.columns));
    });
    ASSERT_TRUE(click("cmdRemove"));
    EXPECT_EQ(cellsOf(0).hiddenCells(), grid.expected);
    // The pass reads the row count last before it touches the cells, so what follows this line is
    // the cell calls and the closing Deactivate.
    const Lines removing = callsAfter("DataCells.RowCount()");
    // One call for each hidden cell plus the Deactivate: 28 + 1 = 29 lines for seven by seven. As
    // the expected cells are a set, a cell hidden twice would show up only here, as an extra line.
    EXPECT_EQ(removing.size(), grid.expected.size() + 1);
    EXPECT_EQ(removing.last(), "OutputItem#0.Deactivate()");
    // Takes the last three captions, since the set-up has written its own status texts before
    // them.
    EXPECT_EQ(ui.captions().mid(ui.captions().size() - 3),
              (Lines{"lblStatus: Removing upper diagonal of each matrix", "lblStatus: Removing upper diagonal cells",
                     "lblStatus: Done removing upper diagonal"}));

    ASSERT_TRUE(click("cmdRestore"));
    EXPECT_TRUE(cellsOf(0).hiddenCells().empty());
    EXPECT_EQ(callsAfter("DataCells.RowCount()").size(), removing.size());
    EXPECT_EQ(ui.captions().mid(ui.captions().size() - 3),
              (Lines{"lblStatus: Restoring upper diagonal of each matrix", "lblStatus: Restoring upper diagonal cells",
                     "lblStatus: Done Restoring Upper Diagonal"}));
}

namespace {

// Row 0 gives seven cells and row 6 gives one, 28 in all.
Cells sevenBySeven() {
    Cells cells;
    for (int i = 0; i < 7; ++i) addRow(cells, i, i, 6);
    return cells;
}

// Three blocks of seven rows with 28 cells each, 84 in all; row 7 starts at column 0 again, as row
// 0 does.
Cells twentyOneBySeven() {
    Cells cells;
    for (int i = 0; i < 21; ++i) addRow(cells, i, i % 7, 6);
    return cells;
}

// The diagonal leaves the table after row 2, because row 3 would start at column 3 and the last
// column is 2. Row 7 opens a new block and is hidden whole, which gives 3 + 2 + 1 + 3 = 9 cells.
Cells threeColumns() {
    Cells cells;
    addRow(cells, 0, 0, 2);
    addRow(cells, 1, 1, 2);
    addRow(cells, 2, 2, 2);  // rows 3 to 6 get no call
    addRow(cells, 7, 0, 2);
    return cells;
}

// Blocks are counted in rows only: each row runs on to column 8, past the seventh column. Row 6
// hides columns 6 to 8, row 7 all nine and row 8 columns 1 to 8.
Cells nineColumns() {
    Cells cells;
    for (int i = 0; i < 9; ++i) addRow(cells, i, i % 7, 8);
    return cells;
}

// The two empty grids expect no cell call at all, so their log after the row count is the
// Deactivate alone.
const Grid grids[] = {
    {"SevenBySeven", 7, 7, sevenBySeven()},
    {"TwentyOneBySeven", 21, 7, twentyOneBySeven()},
    {"ThreeColumnsAndAShortLastBlock", 8, 3, threeColumns()},
    {"NineColumns", 9, 9, nineColumns()},
    {"NoRows", 0, 7, {}},
    {"NoColumns", 7, 0, {}},
};

}  // namespace

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Grids, AGridPass, ::testing::ValuesIn(grids),
                         [](const auto& info) { return std::string(info.param.name); });

// The grid tests compare sets and so cannot see the order of the calls. Eight lines are enough to
// show it: the seven cells of row 0 from left to right, then row 1 starting at its diagonal cell.
TEST_F(ATablePass, CallsTheDiagonalCellsOfSevenBySevenInRowOrder) {
    prepareWith([&](auto& document) { document.append(host.pivotTableItem(u"Correlations", 7, 7)); });
    click("cmdRemove");
    EXPECT_EQ(callsAfter("DataCells.RowCount()").mid(0, 8),
              (Lines{"DataCells.SetCellHidden(0, 0, True)", "DataCells.SetCellHidden(0, 1, True)",
                     "DataCells.SetCellHidden(0, 2, True)", "DataCells.SetCellHidden(0, 3, True)",
                     "DataCells.SetCellHidden(0, 4, True)", "DataCells.SetCellHidden(0, 5, True)",
                     "DataCells.SetCellHidden(0, 6, True)", "DataCells.SetCellHidden(1, 1, True)"}));
}

// ---- The search ------------------------------------------------------------------------------

TEST_F(ATablePass, ActivatesTheFirstOfTwoMatchesAndNeverReadsTheSecond) {
    prepareWith([&](auto& document) {
        document.append(host.pivotTableItem(u"Correlations", 7, 7));
        document.append(host.pivotTableItem(u"Correlations", 7, 7));
    });
    click("cmdRemove");
    // Not even the type or label of the second item may be read, so the search has to stop at the
    // first match.
    EXPECT_FALSE(host.log().filter("OutputItem#1.").size());
    EXPECT_TRUE(output().items()[0]->selected());
    EXPECT_EQ(form->objItem.shared(), output().items()[0]);
}

// The label must match exactly, in case and in spaces, and the type must match too: the fourth
// item has the right label but type 4.
TEST_F(ATablePass, PassesOverNearMissesInLabelAndType) {
    prepareWith([&](auto& document) {
        document.append(host.pivotTableItem(u"correlations", 7, 7));
        document.append(host.pivotTableItem(u" Correlations", 7, 7));
        document.append(host.pivotTableItem(u"Correlations ", 7, 7));
        document.append(host.item(4, u"Correlations"));
        document.append(host.pivotTableItem(u"Correlations", 7, 7));
    });
    click("cmdRemove");
    // Both properties are read for every near miss, even where one alone would rule the item out;
    // a search that skipped the second read would change the call record.
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(host.log().contains("OutputItem#" + std::to_string(k) + ".ItemType()"));
        EXPECT_TRUE(host.log().contains("OutputItem#" + std::to_string(k) + ".Label()"));
        EXPECT_FALSE(output().items()[k]->selected());
    }
    EXPECT_TRUE(output().items()[4]->selected());
    EXPECT_EQ(cellsOf(4).hiddenCells().size(), 28u);
}

TEST_F(ATablePass, WithNoMatchOnTheFirstRemovalEndsTheProgramBeforeAnyStatusText) {
    prepareWith([&](auto& document) { document.append(host.item(1, u"Log")); });
    // The first queued answer goes to the save-files question, this one to the error message.
    ui.answerMessageBox(Ok);
    EXPECT_FALSE(click("cmdRemove"));
    EXPECT_EQ(ui.lastMessageBox().prompt, u"Run-time error '91':\r\n\r\nObject variable not set");
    EXPECT_EQ(ui.captions().last(), "lblStatus: Running Correlations Procedure");
    EXPECT_TRUE(form->objPivotTable.isNothing());
    // The search leaves the form holding the item it examined last, whether or not that item
    // matched.
    EXPECT_EQ(form->objItem.shared(), output().items()[0]);
}

// With a count of zero the search loop has no round, so the form's item and table stay as the
// removal left them, and the restore works on that table although the document no longer lists it.
TEST_F(ATablePass, WithoutItemsReadsNoItemAndKeepsTheEarlierOnes) {
    prepareWith([&](auto& d) { d.append(host.pivotTableItem(u"Correlations", 7, 7)); });
    click("cmdRemove");
    const auto item = form->objItem;
    const auto table = form->objPivotTable;
    // The user deletes every item of the output in the host.
    output().clearItems();
    host.clearLog();
    click("cmdRestore");
    EXPECT_EQ(host.log().mid(0, 3), (Lines{"OutputDocument.SetVisible(True)", "OutputDocument.Items()",
                                           "OutputItems.Count()"}));
    EXPECT_EQ(host.log().mid(3, 1), Lines{"PivotTable.GetDataCells()"});  // the earlier table, no search of items
    EXPECT_EQ(form->objItem, item);
    EXPECT_EQ(form->objPivotTable, table);
    EXPECT_EQ(host.log().last(), "OutputItem#0.Deactivate()");
}

TEST_F(ATablePass, WithNoMatchAfterAnEarlierMatchUsesTheEarlierTable) {
    prepareWith([&](auto& d) {
        d.append(host.item(1, u"Log"));
        d.append(host.pivotTableItem(u"Correlations", 7, 7));
    });
    click("cmdRemove");
    const auto table = form->objPivotTable;
    output().append(host.item(3, u"Notes"));
    // The table's label changes in the host: no item matches any longer.
    auto items = output().items();
    // The list was copied before the replacement below, so items[1] still leads to the old item
    // and to the table that the form holds.
    ASSERT_EQ(items.size(), 3u);
    output().replaceItem(1, host.item(5, u"Correlations (edited)"));
    host.clearLog();
    ASSERT_TRUE(click("cmdRestore"));
    EXPECT_EQ(form->objPivotTable, table);
    ASSERT_NE(items[1]->pivotTable(), nullptr);
    EXPECT_TRUE(items[1]->pivotTable()->cells().hiddenCells().empty());
    // Item and table now come from different places: the search moved the item on to the last one,
    // while the table is still that of item 1.
    EXPECT_EQ(host.log().last(), "OutputItem#2.Deactivate()");  // the last item examined
}

TEST_F(ATablePass, StopsAtAnErrorMidPassWithNoDeactivate) {
    prepareWith([&](auto& d) { d.append(host.pivotTableItem(u"Correlations", 7, 7)); });
    host.failOn("DataCells.SetCellHidden", runtime::ErrorCode::HostFailed);
    ui.answerMessageBox(Ok);
    EXPECT_FALSE(click("cmdRemove"));
    // The failing call is itself recorded, so it is the last line, and the pass makes no further
    // host call.
    EXPECT_EQ(host.log().last(), "DataCells.SetCellHidden(0, 0, True)");
    EXPECT_EQ(ui.captions().last(), "lblStatus: Removing upper diagonal cells");
    EXPECT_EQ(ui.lastMessageBox().prompt,
              u"Run-time error '-2147221503':\r\n\r\nThe host could not carry out the operation");
    EXPECT_TRUE(ui.ended());
}

TEST_F(ATablePass, RefusesAnItemCountBeyondSixteenBits) {
    prepareWith([&](auto& d) {
        // 32768 is one more than the largest signed 16-bit value, 32767. The count is fetched and
        // then overflows, before any item is read.
        for (int k = 0; k < 32768; ++k) d.append(host.item(1, u"Log"));
    });
    ui.answerMessageBox(Ok);
    EXPECT_FALSE(click("cmdRemove"));
    EXPECT_EQ(host.log().last(), "OutputItems.Count()");
    EXPECT_EQ(ui.lastMessageBox().prompt, u"Run-time error '6':\r\n\r\nOverflow");
}

TEST_F(ATablePass, RefusesAnActivatedItemThatIsNoPivotTable) {
    // This item has the type and label that the search wants but carries no pivot table, so the
    // error comes only after it has been activated.
    prepareWith([&](auto& d) { d.append(host.item(5, u"Correlations")); });
    ui.answerMessageBox(Ok);
    EXPECT_FALSE(click("cmdRemove"));
    EXPECT_EQ(host.log().last(), "OutputItem#0.Activate()");
    EXPECT_EQ(ui.lastMessageBox().prompt, u"Run-time error '13':\r\n\r\nType mismatch");
}

// ---- Looks into records that are still empty --------------------------------------------------

// Each look fails the test with a message and gives an empty value, so that the test program goes on
// to its other tests.
TEST_F(ATablePass, LooksIntoEmptyRecordsWithAFailureRatherThanACrash) {
    // Starts without a fill, so no document exists until the removal below. Each macro passes only
    // if its statement gives exactly one non-fatal failure with the given text.
    start();
    EXPECT_NONFATAL_FAILURE(output(), "the host made none");
    EXPECT_NONFATAL_FAILURE(cellsOf(3), "the host made none");
    EXPECT_NONFATAL_FAILURE(host.log().last(), "expected a line");
    EXPECT_NONFATAL_FAILURE(ui.captions().last(), "expected a line");
    EXPECT_NONFATAL_FAILURE(ui.lastMessageBox(), "expected a message box");
    EXPECT_NONFATAL_FAILURE(callsAfter("DataCells.RowCount()"), "\"DataCells.RowCount()\" in the record");

    ui.answerMessageBox(Ok);
    ASSERT_TRUE(click("cmdRemove"));
    // Index 4 is one past the last of the four items in the host's usual output.
    EXPECT_NONFATAL_FAILURE(cellsOf(4), "it holds 4 items");
    EXPECT_NONFATAL_FAILURE(cellsOf(0), "it holds 4 items");  // the log item: no pivot table
}

// ---- A whole session ------------------------------------------------------------------------

TEST_F(ATablePass, RemoveRestoreRemoveMatchesCallForCall) {
    start();
    ui.answerMessageBox(Ok);
    click("cmdRemove");
    // Marks where the first removal ends in the log; the later clicks are compared from here on.
    const std::size_t firstRemoval = host.log().size();
    click("cmdRestore");
    click("cmdRemove");
    const Lines pass{"PivotTable.GetDataCells()", "DataCells.ColumnCount()", "DataCells.RowCount()"};
    // The usual output has its table as item 3, with 21 rows and 7 columns; the last argument
    // tells whether the cells are hidden or shown.
    const Lines restore = searchCalls() + pass + passCalls(21, 7, false) + Lines{"OutputItem#3.Deactivate()"};
    const Lines remove = searchCalls() + pass + passCalls(21, 7, true) + Lines{"OutputItem#3.Deactivate()"};
    // The sizes are unsigned, so without this check the subtraction below could wrap round to a
    // huge start index.
    ASSERT_GE(firstRemoval, remove.size());
    EXPECT_EQ(host.log().mid(firstRemoval), restore + remove);
    // The first removal has the set-up calls in front, so only its tail is compared with a later
    // removal.
    EXPECT_EQ(host.log().mid(firstRemoval - remove.size(), remove.size()), remove);
}
