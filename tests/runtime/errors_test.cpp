/*
 * Pins the standard error table row by row against a written-out copy, then checks the lookups by
 * code, name and number and the RuntimeError built from a row. wholeTable gives a view of the real
 * rows, not copies, so the lookup tests can compare addresses. The last tests cover the texts an
 * error carries and that raise throws.
 */
#include "runtime/errors.h"
#include "support/text_printing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <span>
#include <string>

namespace runtime {
namespace {

// The span owns nothing and points at the table's own rows, which is what makes comparing row
// addresses meaningful.
std::span<const StandardError> wholeTable() {
    std::size_t count = 0;
    // The call fills in count, so it has to come before the span is built.
    const StandardError* rows = standardErrors(&count);
    return {rows, count};
}

// Every code with the number and name it must carry: the numbers are the platform's own and
// are shown to people in the unhandled-error message, so a change here is a change of behaviour.
struct ErrorRow {
    ErrorCode code;
    std::int32_t number;
    const char* name;
};

constexpr std::int32_t hostErrorBase = -2147221504;

// Rows are compared by position, so their order counts, and it is not numeric: 1009 stands between
// 75 and 91. The names of the Host codes leave out that prefix, as in "BadPath" for HostBadPath.
constexpr ErrorRow expectedTable[] = {
    {ErrorCode::InvalidArgument, 5, "InvalidArgument"},
    {ErrorCode::Overflow, 6, "Overflow"},
    {ErrorCode::OutOfMemory, 7, "OutOfMemory"},
    {ErrorCode::SubscriptOutOfRange, 9, "SubscriptOutOfRange"},
    {ErrorCode::TypeMismatch, 13, "TypeMismatch"},
    {ErrorCode::FileNotFound, 53, "FileNotFound"},
    {ErrorCode::PathFileAccess, 75, "PathFileAccess"},
    {ErrorCode::RegistryFileFormat, 1009, "RegistryFileFormat"},
    {ErrorCode::ObjectNotSet, 91, "ObjectNotSet"},
    {ErrorCode::CannotCreateObject, 429, "CannotCreateObject"},
    {ErrorCode::UnsupportedMember, 438, "UnsupportedMember"},
    {ErrorCode::ServerUnavailable, 462, "ServerUnavailable"},
    {ErrorCode::DialogCancelled, 32755, "DialogCancelled"},
    {ErrorCode::HostFailed, hostErrorBase + 1, "Failed"},
    {ErrorCode::HostBadPath, hostErrorBase + 2, "BadPath"},
    {ErrorCode::HostFileFormat, hostErrorBase + 3, "FileFormat"},
    {ErrorCode::HostCommandError, hostErrorBase + 4, "CommandError"},
    {ErrorCode::HostNoSuchObject, hostErrorBase + 5, "NoSuchObject"},
    {ErrorCode::HostNotActivated, hostErrorBase + 6, "NotActivated"},
    {ErrorCode::HostOutOfRange, hostErrorBase + 7, "OutOfRange"},
};

TEST(TheErrorTable, HoldsEveryCodeInTheOrderOfTheEnumWithItsNumberAndName) {
    const auto table = wholeTable();
    // Must stop the test on a mismatch: the loop runs to the table's size and would read past the
    // end of expectedTable if the table were longer.
    ASSERT_EQ(table.size(), std::size(expectedTable));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expectedTable[i].name);
        EXPECT_EQ(table[i].code, expectedTable[i].code);
        EXPECT_EQ(table[i].number, expectedTable[i].number);
        EXPECT_STREQ(table[i].name, expectedTable[i].name);
        // Compares addresses: the lookup by code has to return the row itself, not an equal one.
        EXPECT_EQ(&standardError(expectedTable[i].code), &table[i]);
    }
}

TEST(TheErrorTable, GivesEveryRowANonEmptyDescription) {
    for (const auto& row : wholeTable()) EXPECT_STRNE(row.description, "") << row.name;
}

TEST(TheErrorTable, HasUniqueNumbersAndUniqueNames) {
    std::set<std::int32_t> numbers;
    // Held as std::string so that names are compared by their characters; a set of char pointers
    // would compare addresses and miss duplicates.
    std::set<std::string> names;
    for (const auto& row : wholeTable()) {
        // insert gives false in second when the value is already there.
        EXPECT_TRUE(numbers.insert(row.number).second) << "number " << row.number << " twice";
        EXPECT_TRUE(names.insert(row.name).second) << "name " << row.name << " twice";
    }
}

// Relies on names and numbers being unique; with a duplicate, one of the two rows could not be
// found.
TEST(TheErrorTable, FindsEachRowByItsNameAndByItsNumber) {
    for (const auto& row : wholeTable()) {
        EXPECT_EQ(findStandardError(row.name), &row) << row.name;
        EXPECT_EQ(findStandardError(row.number), &row) << row.number;
    }
}

TEST(TheErrorTable, FindsNothingForAnUnknownNameOrNumber) {
    EXPECT_EQ(findStandardError("NoSuchError"), nullptr);
    EXPECT_EQ(findStandardError(""), nullptr);
    // A literal 0 can also mean a null pointer, so the typed zero makes clear that the lookup by
    // number is wanted.
    EXPECT_EQ(findStandardError(std::int32_t{0}), nullptr);
    // 8 falls in the gap between 7 and 9: a lookup must match exactly and not settle for a
    // neighbour.
    EXPECT_EQ(findStandardError(std::int32_t{8}), nullptr);
}

TEST(ARuntimeError, OfAStandardCodeCarriesTheTablesNumberAndDescription) {
    const RuntimeError error(ErrorCode::ObjectNotSet);
    EXPECT_EQ(error.number(), 91);
    EXPECT_EQ(error.description(), fromUtf8(standardError(ErrorCode::ObjectNotSet).description));
}

TEST(ARuntimeError, WithADetailAppendsItToTheTablesDescription) {
    const RuntimeError error(ErrorCode::FileNotFound, u"C:\\STATS\\bank.sav");
    EXPECT_EQ(error.number(), 53);
    EXPECT_EQ(error.description(), u"File not found: C:\\STATS\\bank.sav");
}

TEST(ARuntimeError, NamesItsNumberAndDescriptionInWhat) {
    // 1004 has no row in the table, so number and description come from the arguments alone.
    const RuntimeError error(1004, u"Größe");
    EXPECT_STREQ(error.what(), "Run-time error 1004: Größe");
}

TEST(Raise, ThrowsTheRuntimeErrorOfTheCode) {
    try {
        raise(ErrorCode::TypeMismatch);
        // Reached only if raise comes back without throwing.
        FAIL() << "raise returned";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.number(), 13);
    }
}

}  // namespace
}  // namespace runtime
