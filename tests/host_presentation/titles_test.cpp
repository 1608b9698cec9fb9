// The windows' titles and marks, the names of documents, and the messages of a failed open or save.
#include "host/presentation/titles.h"

#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

using namespace host::presentation;
using runtime::ErrorCode;
using runtime::RuntimeError;

struct TitleCase {
    const char* name;
    const char* path;  // the document's file; empty: never saved
    // Used only when the path is empty. Rows with a file pass 0, the number that OutputNumbers
    // gives such documents.
    int number;
    bool unsaved, designated;
    const char* title;
};

void PrintTo(const TitleCase& row, std::ostream* out) { *out << row.name; }

class AnOutputWindowTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(AnOutputWindowTitle, NamesTheDocumentAndMarksIt) {
    const TitleCase& row = GetParam();
    host::engine::OutputDocument document;
    // For rows of new documents this sets an empty path, which must count as having no file, so
    // that the name comes from the number: 2 gives Output2.
    document.setPath(row.path);
    EXPECT_EQ(outputWindowTitle(outputDocumentName(document, row.number), row.unsaved, row.designated), row.title);
}

// The star stands directly after the name, then comes the designated mark, then the program's
// part. With both marks, document 1 becomes Output1* (Designated) - Kestrum Output. The last row
// has a Windows path, whose folders must be cut on every platform.
INSTANTIATE_TEST_SUITE_P(
    Marks, AnOutputWindowTitle,
    ::testing::Values(TitleCase{"New", "", 1, false, false, "Output1 - Kestrum Output"},
                      TitleCase{"Unsaved", "", 1, true, false, "Output1* - Kestrum Output"},
                      TitleCase{"Designated", "", 2, false, true, "Output2 (Designated) - Kestrum Output"},
                      TitleCase{"UnsavedAndDesignated", "", 1, true, true, "Output1* (Designated) - Kestrum Output"},
                      TitleCase{"SavedNamesItsFile", "/home/a/saved.kno", 0, false, true,
                                "saved.kno (Designated) - Kestrum Output"},
                      TitleCase{"AFileInBackslashedFolders", "C:\\Data\\table.kno", 0, true, false,
                                "table.kno* - Kestrum Output"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ADataWindowTitle, NamesTheFileWithoutItsFolders) {
    const host::engine::DataDocument document("/usr/share/kestrum/Employee data.sav", {});
    EXPECT_EQ(dataWindowTitle(document), "Employee data.sav - Kestrum Data");
}

// A document with a file gets 0 and uses up no number, so the one asked about after it gets 2
// rather than 3.
TEST(TheOutputNumbers, CountTheDocumentsWithoutAFileFromOneAndNeverGiveANumberTwice) {
    OutputNumbers numbers;
    host::engine::OutputDocument first, opened, second;
    opened.setPath("/tmp/opened.kno");
    EXPECT_EQ(numbers.numberFor(first), 1);
    EXPECT_EQ(numbers.numberFor(opened), 0);
    EXPECT_EQ(numbers.numberFor(second), 2);
}

// The ampersand marks the letter after it as the access key. The two answers must use different
// letters, here S and D.
TEST(TheCloseQuestion, NamesTheDocumentAndGivesEachAnswerAnAccessKey) {
    const CloseQuestion question = closeQuestion("Output1");
    EXPECT_EQ(question.question, "Save the output in \"Output1\" before closing it?");
    EXPECT_EQ(question.save, "&Save");
    EXPECT_EQ(question.discard, "&Discard");
}

struct MessageCase {
    const char* name;
    RuntimeError error;
    const char* message;
};

// GoogleTest finds this by the type of its argument and prints the row's name in place of its raw
// bytes.
void PrintTo(const MessageCase& row, std::ostream* out) { *out << row.name; }

class ASaveErrorMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ASaveErrorMessage, SaysThatTheFileCouldNotBeSaved) {
    EXPECT_EQ(saveErrorMessage(GetParam().error), GetParam().message);
}

// A bad path whose detail starts with the words cannot save is merged into the sentence, so these
// words do not appear twice. Any other detail follows a colon, and without a detail there is no
// colon either. An error with another code keeps the general text of that code, followed by its
// detail.
INSTANTIATE_TEST_SUITE_P(
    Errors, ASaveErrorMessage,
    ::testing::Values(
        MessageCase{"ABadPath", RuntimeError(ErrorCode::HostBadPath, "cannot save \"/Output1.kno\": Permission denied"),
                    "The host cannot save the file \"/Output1.kno\": Permission denied"},
        MessageCase{"ABadPathWithOtherWords", RuntimeError(ErrorCode::HostBadPath, "a full path is needed"),
                    "The host cannot save the file: a full path is needed"},
        MessageCase{"ABadPathWithoutDetail", RuntimeError(ErrorCode::HostBadPath), "The host cannot save the file"},
        MessageCase{"AnotherErrorKeepsItsWords", RuntimeError(ErrorCode::HostFailed, "the disk is full"),
                    "The host could not carry out the operation: the disk is full"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnOpenErrorMessage, KeepsTheErrorsOwnWords) {
    // Opening does no such merging: the detail is appended whole, although it repeats the words
    // cannot open.
    EXPECT_EQ(openErrorMessage(RuntimeError(ErrorCode::HostBadPath, "cannot open \"/x.kno\": No such file")),
              "The host cannot open the file: cannot open \"/x.kno\": No such file");
    // An exception that is no RuntimeError gives its plain what(). The expected text is taken from
    // a second bad_alloc, because the wording differs between standard libraries.
    EXPECT_EQ(saveErrorMessage(std::bad_alloc()), std::bad_alloc().what());
}

}  // namespace
