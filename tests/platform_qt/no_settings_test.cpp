// The applets keep no settings: their file dialog leaves nothing in the user's configuration
// folder, which this program has to itself (XDG_CONFIG_HOME).
#include "platform/qt/qt_ui.h"

#include "next_modal.h"
#include "runtime/errors.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

constexpr platform::ControlDesign dialogControls[] = {
    {.name = "cdlGetFile", .kind = platform::ControlKind::FileDialog, .caption = "Choose Navigator File to Open"},
};
constexpr platform::WindowDesign dialogDesign{"wManWin", "Find Last Index", 945, 1605, 5250, 2295, dialogControls};

// The folder starts empty, so whatever the final listing finds was written during this run.
TEST(AnAppletsFileDialog, WritesNothingIntoTheUsersConfigurationFolder) {
    const QDir configuration(qEnvironmentVariable("XDG_CONFIG_HOME"));
    ASSERT_FALSE(configuration.path().isEmpty()) << "the test runs with a configuration folder of its own";
    ASSERT_TRUE(QDir(configuration.path()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(configuration.path()));
    {
        // The inner block destroys the window and the ui before the folder is listed, so a file
        // written on their destruction is caught too.
        platform::qt::QtUi ui;
        const auto window = ui.createWindow(dialogDesign);
        platform::FileDialog& dialog = window->fileDialog("cdlGetFile");
        dialog.setFilter(runtime::ascii("Navigator Files (*.kno)|*.kno"));
        dialog.setFilterIndex(1);
        // Armed before showOpen, since that call returns only once the dialog has closed.
        WhenNextModalShows cancel([](QWidget& modal) {
            as<QFileDialog>(modal).findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        dialog.showOpen();
        // Without this check the test would also pass if no dialog had appeared.
        EXPECT_TRUE(cancel.ran());
    }
    // Hidden entries count as well, since a settings file may have a name that begins with a dot.
    EXPECT_EQ(QDir(configuration.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

}  // namespace
