// The file-open dialog control on the offscreen platform, driven as a person would drive it.
#include "platform/qt/qt_ui.h"

#include "next_modal.h"
#include "runtime/stances.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::ControlDesign;
using platform::ControlKind;
using platform::qt::fromQString;
using platform::qt::QtUi;
using platform::qt::toQString;

// The part before the bar is the text offered in the type list and the part after it is the
// pattern that files must match, so "Navigator Files (*.kno)" is shown and "*.kno" filters.
constexpr char navigatorFilter[] = "Navigator Files (*.kno)|*.kno";

// The name is the key by which the fixture looks the control up, and the caption is the title that
// the first test expects on the open dialog, so changing either means changing its counterpart.
constexpr ControlDesign dialogControls[] = {
    {.name = "cdlGetFile", .kind = ControlKind::FileDialog, .caption = "Choose Navigator File to Open"},
};
constexpr platform::WindowDesign dialogDesign{"frmFiles", "Find Last Index", 945, 1605, 5250, 2295, dialogControls};

// Each test gets its own window, dialog control and temporary folder, so a filter, file name or
// cancel flag set in one test cannot reach the next.
class AFileDialog : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test works on a folder without
    // its files.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // One file matches the filter and one does not; with b.txt missing, a list of a.kno alone
        // would prove nothing about filtering.
        for (const char* name : {"a.kno", "b.txt"}) {
            QFile file(folder.filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        dialog.setFilter(runtime::ascii(navigatorFilter));
        // Filter indexes count from 1, so this picks the first and only filter.
        dialog.setFilterIndex(1);
    }

    // Shows the dialog while `person` acts on it; gives the error that the showing raised, if any.
    std::optional<std::int32_t> show(std::function<void(QFileDialog&)> person) {
        // showOpen() does not return until the dialog closes, so `person` has to end it, by
        // cancelling or by choosing a file.
        WhenNextModalShows act([&](QWidget& modal) { person(as<QFileDialog>(modal)); });
        std::optional<std::int32_t> raised;
        try {
            dialog.showOpen();
        } catch (const runtime::RuntimeError& error) {
            raised = error.number();
        }
        // The expectations of most tests sit inside `person`; without this check they would be
        // skipped silently if no dialog appeared.
        EXPECT_TRUE(act.ran());
        return raised;
    }

    QTemporaryDir folder;
    QtUi ui;
    // Members are initialized in the order of declaration, so `ui` has to stand above the window
    // it creates, and the window above the reference taken from it.
    std::unique_ptr<platform::Window> window = ui.createWindow(dialogDesign);
    platform::FileDialog& dialog = window->fileDialog("cdlGetFile");
};

// Finds the button through the object names inside Qt's own file dialog. A native dialog has no
// such child widgets, so the helpers here depend on DontUseNativeDialog, which the first test
// checks.
QPushButton& button(QFileDialog& dialog, QDialogButtonBox::StandardButton which) {
    return *dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which);
}

void cancel(QFileDialog& dialog) { button(dialog, QDialogButtonBox::Cancel).click(); }

// A bare name is resolved against the folder the dialog is in, so switch the folder first. As the
// dialog accepts existing files only, Open closes it only if the name is found there.
void choose(QFileDialog& dialog, const QString& name) {
    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    button(dialog, QDialogButtonBox::Open).click();
}

QString shownFilter(QFileDialog& dialog) {
    return dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
}

// The names that the dialog lists in `folder`, once it has read the folder and its rows stand in the
// list, as a person waits for the list. directoryLoaded alone says neither: it comes for the folder
// that the dialog opened in as well, which may finish after the switch to `folder`.
QStringList listedNames(QFileDialog& dialog, const QString& folder) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    bool loaded = false;
    // The connection ends with this object on return, so a late signal cannot call the lambda once
    // the locals it refers to are gone.
    QObject listening;
    // Connected before the switch of folder so that the signal cannot be missed. QDir compares
    // folders rather than spellings, so a trailing slash makes no difference.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &listening,
                     [&](const QString& path) { loaded = loaded || QDir(path) == QDir(folder); });
    dialog.setDirectory(folder);
    const auto listed = [&] {
        // Requires at least one row, so a folder in which nothing matches the filter would run
        // into the timeout rather than give an empty list.
        return loaded && list->rootIndex() == model->index(folder) && model->rowCount(list->rootIndex()) > 0;
    };
    // qWaitFor keeps processing events, which lets the model deliver its rows while the dialog's
    // own loop is held up in this call.
    EXPECT_TRUE(QTest::qWaitFor(listed, 10000)) << "the dialog never listed " << folder.toStdString();
    const QModelIndex root = list->rootIndex();
    QStringList names;
    for (int row = 0; row < model->rowCount(root); ++row) names << model->fileName(model->index(row, 0, root));
    // Sorted so that the result does not depend on the order in which the model keeps its rows.
    names.sort();
    return names;
}

TEST_F(AFileDialog, OpensAsAnOpenDialogForOneExistingFileUnderItsDesignTitle) {
    show([](QFileDialog& shown) {
        EXPECT_EQ(shown.windowTitle(), "Choose Navigator File to Open");
        EXPECT_EQ(shown.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(shown.fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(shown.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(shown.windowModality(), Qt::ApplicationModal);
        cancel(shown);
    });
}

TEST_F(AFileDialog, OpensOverItsWindowWhichIsActiveAgainOnceItCloses) {
    window->show();
    QCoreApplication::processEvents();
    QWidget* const owner = QApplication::activeWindow();
    // With no active window, the comparisons below would set null against null and pass without
    // proving anything.
    ASSERT_NE(owner, nullptr);
    show([&](QFileDialog& shown) {
        EXPECT_EQ(shown.parentWidget(), owner);
        cancel(shown);
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), owner);
}

TEST_F(AFileDialog, ShowsTheFilterDescriptionAndListsOnlyTheFilesThatMatchIt) {
    QString filter;
    QStringList names;
    show([&](QFileDialog& shown) {
        filter = shownFilter(shown);
        names = listedNames(shown, folder.path());
        cancel(shown);
    });
    EXPECT_EQ(filter, "Navigator Files (*.kno)");
    EXPECT_EQ(names, QStringList{"a.kno"});
}

struct FilterCase {
    const char* name;
    const char* filter;
    std::int32_t index;
    QStringList descriptions;
    QString selected;
    // The patterns expected in the file model, which does the actual filtering, as opposed to the
    // descriptions in the type list.
    QStringList patterns;
};

class AFilter : public AFileDialog, public testing::WithParamInterface<FilterCase> {};

// SetUp has already set the fixture's own filter, so this also shows that a later filter and index
// replace earlier ones.
TEST_P(AFilter, ShowsItsDescriptionsAndSelectsTheOneOfItsIndex) {
    dialog.setFilter(runtime::ascii(GetParam().filter));
    dialog.setFilterIndex(GetParam().index);
    show([](QFileDialog& shown) {
        auto* types = shown.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QStringList descriptions;
        for (int item = 0; item < types->count(); ++item) descriptions << types->itemText(item);
        EXPECT_EQ(descriptions, GetParam().descriptions);
        EXPECT_EQ(types->currentText(), GetParam().selected);
        EXPECT_EQ(shown.findChild<QFileSystemModel*>()->nameFilters(), GetParam().patterns);
        cancel(shown);
    });
}

const char twoFilters[] = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*";

// With two filters only the indexes 1 and 2 name one; 0 and 3 lie just outside on either side and
// both fall back to the first. In the last case "*.kno;*.txt" is a single filter whose semicolon
// separates two patterns.
INSTANTIATE_TEST_SUITE_P(
    Filters, AFilter,
    testing::Values(FilterCase{"TheSecondOfTwo", twoFilters, 2, {"Text Files (*.txt)", "All Files (*.*)"},
                               "All Files (*.*)", {"*.*"}},
                    FilterCase{"IndexZeroForTheFirst", twoFilters, 0, {"Text Files (*.txt)", "All Files (*.*)"},
                               "Text Files (*.txt)", {"*.txt"}},
                    FilterCase{"IndexBeyondTheFiltersForTheFirst", twoFilters, 3,
                               {"Text Files (*.txt)", "All Files (*.*)"}, "Text Files (*.txt)", {"*.txt"}},
                    FilterCase{"SeveralPatternsInOne", "Results|*.kno;*.txt", 1, {"Results"}, "Results",
                               {"*.kno", "*.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AFileDialog, GivesTheFullPathOfTheChosenFileAndReopensWithIt) {
    show([&](QFileDialog& shown) {
        shown.setDirectory(folder.path());
        choose(shown, QStringLiteral("a.kno"));
    });
    const QString chosen = folder.filePath(QStringLiteral("a.kno"));
    EXPECT_EQ(toQString(dialog.fileName()), chosen);

    QString reopenedIn, nameShown;
    show([&](QFileDialog& shown) {
        reopenedIn = shown.directory().absolutePath();
        nameShown = shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        cancel(shown);
    });
    EXPECT_EQ(reopenedIn, QDir(folder.path()).absolutePath());
    EXPECT_EQ(nameShown, "a.kno");
    // The second showing was cancelled, so this checks that cancelling leaves the earlier choice
    // in place.
    EXPECT_EQ(toQString(dialog.fileName()), chosen);
}

struct CancelCase {
    const char* name;
    bool setFlag;
    // Empty means that showOpen() returns normally.
    std::optional<std::int32_t> raised;
};

class ACancel : public AFileDialog, public testing::WithParamInterface<CancelCase> {};

TEST_P(ACancel, RaisesTheCancelErrorOnlyWithTheFlagAndKeepsTheChosenName) {
    const QString earlier = folder.filePath(QStringLiteral("a.kno"));
    dialog.setFileName(fromQString(earlier));
    // Left untouched in the other case, rather than set to false, so that the default of the
    // control is tested too.
    if (GetParam().setFlag) dialog.setCancelError(true);
    EXPECT_EQ(show(cancel), GetParam().raised);
    EXPECT_EQ(toQString(dialog.fileName()), earlier);
}

INSTANTIATE_TEST_SUITE_P(
    Cancels, ACancel,
    testing::Values(CancelCase{"WithTheFlagNeverSet", false, std::nullopt},
                    CancelCase{"WithTheFlagSet", true,
                               runtime::standardError(runtime::ErrorCode::DialogCancelled).number}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AFileDialog, ClosedByTheEndOfTheProgramLetsNoLaterStepOfItsCallerRun) {
    // The action does not touch the dialog: quit() alone has to close it, or showOpen() would not
    // return.
    WhenNextModalShows endProgram([&](QWidget&) { ui.quit(); });
    // The exception is what stops the caller: it unwinds past whatever follows showOpen(), where a
    // normal return would let the next step run.
    EXPECT_THROW(dialog.showOpen(), runtime::ProgramEnded);
    EXPECT_TRUE(endProgram.ran());
}

}  // namespace
