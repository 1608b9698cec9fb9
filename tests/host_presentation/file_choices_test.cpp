// Where the File menu's dialogs start, what Save As suggests, and which file is already open.
#include "host/presentation/file_choices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace host::presentation;

// An empty documentPath is a document that was never saved, and an empty lastFolder means that no
// dialog has been used yet.
struct StartCase {
    const char* name;
    const char* documentPath;
    const char* lastFolder;
    const char* startFolder;
};

void PrintTo(const StartCase& row, std::ostream* out) { *out << row.name; }

class ADialogStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ADialogStart, IsTheDocumentsFolderElseTheLastOneElseHome) {
    const StartCase& row = GetParam();
    // Home is the same for each row, so a row that expects it shows that both earlier choices were
    // empty.
    EXPECT_EQ(dialogStartFolder(row.documentPath, row.lastFolder, "/home/person"), row.startFolder);
}

// The document's own folder wins even when a last folder is set: the third row gives /data/out,
// not /srv/reports. The root row keeps its separator, since cutting /table.kno before the slash
// would leave no folder at all.
INSTANTIATE_TEST_SUITE_P(
    Folders, ADialogStart,
    ::testing::Values(StartCase{"ANewDocumentFirstStartsAtHome", "", "", "/home/person"},
                      StartCase{"ANewDocumentStartsInTheLastFolderUsed", "", "/srv/reports", "/srv/reports"},
                      StartCase{"ASavedDocumentStartsInItsFolder", "/data/out/table.kno", "/srv/reports", "/data/out"},
                      StartCase{"ADocumentAtTheRootStartsThere", "/table.kno", "", "/"},
                      StartCase{"BackslashesSeparateFoldersToo", "C:\\Data\\table.kno", "", "C:\\Data"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveAs, SuggestsTheDocumentsNameInTheStartFolderOrItsOwnFile) {
    host::engine::OutputDocument document;
    EXPECT_EQ(suggestedSavePath(document, "Output1", "", "/home/person"), "/home/person/Output1.kno");
    EXPECT_EQ(suggestedSavePath(document, "Output1", "/srv/reports", "/home/person"), "/srv/reports/Output1.kno");
    // A folder that already ends in a separator gets no second one.
    EXPECT_EQ(suggestedSavePath(document, "Output1", "/", "/home/person"), "/Output1.kno");
    // From here the document has a file, so the start folder no longer matters and no extension is
    // added to the name.
    document.setPath("/data/out/table.kno");
    EXPECT_EQ(suggestedSavePath(document, "table.kno", "/srv/reports", "/home/person"), "/data/out/table.kno");
}

TEST(SaveAs, GivesANameWithoutAnExtensionTheOutputOne) {
    EXPECT_EQ(withOutputExtension("/home/person/table"), "/home/person/table.kno");
    EXPECT_EQ(withOutputExtension("/home/person/table.txt"), "/home/person/table.txt") << "the person's choice";
    EXPECT_EQ(withOutputExtension("/home/person/.hidden"), "/home/person/.hidden.kno");
    EXPECT_EQ(withOutputExtension("/home/per.son/table"), "/home/per.son/table.kno") << "a dot in a folder";
    EXPECT_EQ(withOutputExtension("/home/person/table."), "/home/person/table..kno");
}

// The ending is compared with its dot and without regard to case. The last row has three
// characters, fewer than the four of .kno, so the length matters before the tail can be compared.
TEST(AFileToOpen, OpensAsOutputWhenItIsAKnoInAnyCase) {
    EXPECT_TRUE(opensAsOutput("/a/saved.kno"));
    EXPECT_TRUE(opensAsOutput("C:\\A\\SAVED.KNO"));
    EXPECT_FALSE(opensAsOutput("/a/Employee data.sav"));
    EXPECT_FALSE(opensAsOutput("/a/kno"));
    EXPECT_FALSE(opensAsOutput(".kn"));
}

TEST(AFileToOpen, IsFoundAmongTheOpenDocumentsByTheFileItNames) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "open documents";
    // The folder sub must really exist, as a path that goes through it and back is resolved on the
    // file system.
    std::filesystem::create_directories(folder / "sub");
    const std::filesystem::path file = folder / "table.kno";
    std::ofstream(file) << "{}";
    host::engine::Engine engine;
    // This document has no path, so a search that merely compared strings would match it to the
    // empty path below.
    host::engine::OutputDocument& fresh = engine.newOutputDocument();
    host::engine::OutputDocument& saved = engine.newOutputDocument();
    saved.setPath(file.string());

    EXPECT_EQ(openOutputDocumentOf(engine, file.string()), &saved);
    EXPECT_EQ(openOutputDocumentOf(engine, (folder / "sub" / ".." / "table.kno").string()), &saved)
        << "another spelling of the same file";
    EXPECT_EQ(openOutputDocumentOf(engine, (folder / "other.kno").string()), nullptr);
    EXPECT_EQ(openOutputDocumentOf(engine, ""), nullptr) << "a new document has no file: " << &fresh;
    // The expectations above do not end the test when they fail, so the folder is removed in that
    // case too.
    std::filesystem::remove_all(folder);
}

}  // namespace
