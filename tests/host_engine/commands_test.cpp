/*
 * Checks how command text becomes CORRELATIONS requests, and that wrong text is refused with an
 * exact message. Tables of valid and wrong commands are parsed against one small data set built
 * once and shared, so the columns in its header decide what the rows expect. Later tests build
 * wide data sets in memory to reach the limits on one command and on one call, and to time the
 * lookup of names. The last test goes through an engine to show that a wrong command keeps the
 * earlier ones of its text from adding output.
 */
#include "host/engine/commands/commands.h"

#include "host/engine/data/data_file.h"
#include "host/engine/engine.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace host::engine {
namespace {

using runtime::ErrorCode;
using testing::errorOf;
using testing::appletsCommand;
using testing::numberOf;

// The order of the columns is part of the tests: "educ TO jobcat" means educ, jobtime and jobcat,
// and "id TO educ" runs into bdate, the one text column. The first bdate is quoted in the expected
// messages.
const DataSet& personnel() {
    static const DataSet data = parseCsv(
        "id,bdate,educ,jobtime,jobcat,minority,prevexp,salbegin,salary\n"
        "1,1952-02-03,15,98,3,0,144,27000,57000\n"
        "2,1958-05-23,16,98,1,0,36,18750,40200\n",
        "personnel.csv");
    return data;
}

// A parsed command holds indices into the data set, not names. Turning them back gives the file's
// spelling, so "EDUC Salary" comes out as "educ salary". Use it only for commands parsed against
// personnel().
std::string namesOf(const CorrelationsCommand& command) {
    std::string names;
    for (const int index : command.variables) {
        if (!names.empty()) names += ' ';
        names += personnel().variables[static_cast<std::size_t>(index)].name;
    }
    return names;
}

struct ValidCommand {
    const char* name;
    const char* text;
    const char* variables;
    Tails tails;
    // True when /PRINT is left out; the rows that give SIG expect false.
    bool flagSignificant;
    MissingValues missingValues;
};

// GoogleTest finds this overload by the parameter's type and prints the row's name in its
// messages; without it the struct would appear as raw bytes.
void PrintTo(const ValidCommand& param, std::ostream* out) { *out << param.name; }

class AValidCommand : public ::testing::TestWithParam<ValidCommand> {};

TEST_P(AValidCommand, ReadsAsThisRequest) {
    const auto& param = GetParam();
    const auto commands = parseCommands(param.text, &personnel());
    // Stops the test when the count is wrong, since commands[0] is read below.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(namesOf(commands[0]), param.variables);
    EXPECT_EQ(commands[0].tails, param.tails);
    EXPECT_EQ(commands[0].flagSignificant, param.flagSignificant);
    EXPECT_EQ(commands[0].missingValues, param.missingValues);
}

// Left-out subcommands mean a two-tailed test, flagged significance and pairwise missing values.
// The variables keep the order of the command, so "salary educ" stays so although educ comes first
// in the file; only a range follows the file.
INSTANTIATE_TEST_SUITE_P(
    Table, AValidCommand,
    ::testing::Values(
        ValidCommand{"TheAppletsCommand", appletsCommand, "educ jobtime jobcat minority prevexp salbegin salary",
                     Tails::Two, true, MissingValues::Pairwise},
        ValidCommand{"DefaultsWithoutPrintAndMissing", "CORRELATIONS /VARIABLES=educ salary.", "educ salary",
                     Tails::Two, true, MissingValues::Pairwise},
        ValidCommand{"KeywordsAndNamesInAnyCase", "correlations /Variables=EDUC Salary /print=onetail sig .",
                     "educ salary", Tails::One, false, MissingValues::Pairwise},
        ValidCommand{"ARangeInTheFilesOrder", "CORRELATIONS /VARIABLES=educ TO jobcat salary .",
                     "educ jobtime jobcat salary", Tails::Two, true, MissingValues::Pairwise},
        ValidCommand{"WithoutEqualsOverSeveralLines",
                     "CORRELATIONS\n  /VARIABLES educ salary\n  /MISSING LISTWISE\n  /PRINT SIG ONETAIL\n.",
                     "educ salary", Tails::One, false, MissingValues::Listwise},
        ValidCommand{"SubcommandsInAnotherOrder", "CORRELATIONS /MISSING=LISTWISE /VARIABLES=salary educ .",
                     "salary educ", Tails::Two, true, MissingValues::Listwise}),
    [](const auto& info) { return std::string(info.param.name); });

// A command's text runs from its first word to its full stop, both included. The line break and
// spaces between two commands belong to neither.
TEST(TheCommandText, HoldsSeveralCommandsEachWithItsOwnText) {
    const auto commands =
        parseCommands("CORRELATIONS /VARIABLES=educ salary.\n  CORRELATIONS /VARIABLES=jobtime jobcat .", &personnel());
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].text, "CORRELATIONS /VARIABLES=educ salary.");
    EXPECT_EQ(commands[1].text, "CORRELATIONS /VARIABLES=jobtime jobcat .");
    // Blank text is no error; it gives an empty list of commands.
    EXPECT_TRUE(parseCommands("  \n ", &personnel()).empty());
}

struct WrongCommand {
    const char* name;
    const char* text;
    const char* message;  // after "The command contains an error: "
};

void PrintTo(const WrongCommand& param, std::ostream* out) { *out << param.name; }

class AWrongCommand : public ::testing::TestWithParam<WrongCommand> {};

TEST_P(AWrongCommand, IsRefusedNamingTheWordAndItsPlace) {
    // The lambda needs no capture, because GetParam is a static member function.
    const auto error = errorOf([] { parseCommands(GetParam().text, &personnel()); });
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostCommandError));
    // Compares the whole description, so any change to the wording, the line or the column of a
    // message has to be made in the table too.
    EXPECT_EQ(error.description, std::string("The command contains an error: ") + GetParam().message);
}

// Lines and columns count from 1. In "CORRELATIONS /VARIABLES=educ wage ." the name after the
// equals sign starts at column 25 and "wage" at column 30. Where something is missing, the place
// is the nearest word that needs it: the subcommand at column 15 or the command at column 1. A
// missing full stop is reported just past the text, at column 36 after 35 characters. A fault
// inside a range is reported at the range's last name, even if the variable at fault is not
// written in the command.
INSTANTIATE_TEST_SUITE_P(
    Table, AWrongCommand,
    ::testing::Values(
        WrongCommand{"UnknownCommand", "FREQUENCIES /VARIABLES=educ .",
                     "line 1, column 1: unknown command \"FREQUENCIES\"; this host runs CORRELATIONS"},
        WrongCommand{"FullStopAlone", " .", "line 1, column 2: expected a command, found \".\""},
        WrongCommand{"UnknownSubcommand", "CORRELATIONS /VARIABLES=educ salary /STATISTICS=ALL .",
                     "line 1, column 38: unknown subcommand \"STATISTICS\"; CORRELATIONS takes /VARIABLES, /PRINT "
                     "and /MISSING"},
        WrongCommand{"UnknownVariable", "CORRELATIONS /VARIABLES=educ wage .",
                     "line 1, column 30: the variable \"wage\" is not in the data file"},
        WrongCommand{"TextVariable", "CORRELATIONS /VARIABLES=educ bdate .",
                     "line 1, column 30: the variable \"bdate\" holds text (case 1 is \"1952-02-03\", not a number); "
                     "CORRELATIONS needs numeric variables"},
        WrongCommand{"RangeOverATextVariable", "CORRELATIONS /VARIABLES=id TO educ .",
                     "line 1, column 31: the variable \"bdate\" holds text (case 1 is \"1952-02-03\", not a number); "
                     "CORRELATIONS needs numeric variables"},
        WrongCommand{"RangeAgainstTheFilesOrder", "CORRELATIONS /VARIABLES=salary TO educ .",
                     "line 1, column 35: \"educ\" comes before \"salary\" in the data file; name the range in the "
                     "file's order"},
        WrongCommand{"RangeWithoutItsEnd", "CORRELATIONS /VARIABLES=educ salary TO .",
                     "line 1, column 37: TO needs a variable on each side"},
        WrongCommand{"VariableNamedTwice", "CORRELATIONS /VARIABLES=educ salary EDUC .",
                     "line 1, column 37: the variable \"educ\" is named twice"},
        WrongCommand{"OneVariable", "CORRELATIONS /VARIABLES=educ .",
                     "line 1, column 15: CORRELATIONS needs at least two variables, \"VARIABLES\" names only one"},
        WrongCommand{"NoVariables", "CORRELATIONS /PRINT=TWOTAIL .",
                     "line 1, column 1: CORRELATIONS needs /VARIABLES= and at least two numeric variables"},
        WrongCommand{"EmptySubcommand", "CORRELATIONS /VARIABLES= /PRINT=SIG .",
                     "line 1, column 26: the subcommand \"VARIABLES\" needs at least one word after it"},
        WrongCommand{"SubcommandTwice", "CORRELATIONS /VARIABLES=educ salary /PRINT=SIG /print=NOSIG .",
                     "line 1, column 49: the subcommand \"print\" is given twice"},
        WrongCommand{"UnknownPrintKeyword", "CORRELATIONS /VARIABLES=educ salary /PRINT=BOTHTAILS .",
                     "line 1, column 44: unknown keyword \"BOTHTAILS\" in /PRINT; it takes TWOTAIL or ONETAIL and SIG "
                     "or NOSIG"},
        WrongCommand{"BothTails", "CORRELATIONS /VARIABLES=educ salary /PRINT=TWOTAIL ONETAIL .",
                     "line 1, column 52: \"TWOTAIL\" and \"ONETAIL\" exclude each other"},
        WrongCommand{"UnknownMissingKeyword", "CORRELATIONS /VARIABLES=educ salary /MISSING=INCLUDE .",
                     "line 1, column 46: unknown keyword \"INCLUDE\" in /MISSING; it takes PAIRWISE or LISTWISE"},
        WrongCommand{"NoFullStop", "CORRELATIONS /VARIABLES=educ salary",
                     "line 1, column 36: the command does not end with a full stop; add \".\" after it"},
        WrongCommand{"NoSlashBeforeASubcommand", "CORRELATIONS VARIABLES=educ salary .",
                     "line 1, column 14: expected \"/\" and a subcommand, found \"VARIABLES\""},
        WrongCommand{"UnexpectedCharacter", "CORRELATIONS /VARIABLES=educ, salary .",
                     "line 1, column 29: unexpected character \",\""},
        WrongCommand{"PlaceOnALaterLine", "CORRELATIONS /VARIABLES=educ salary.\nCORRELATIONS\n /VARIABLES=educ\n   wage .",
                     "line 4, column 4: the variable \"wage\" is not in the data file"}),
    [](const auto& info) { return std::string(info.param.name); });

// One cell that looks like a number or nearly so, but must make its column text.
struct TextCell {
    const char* name;
    const char* cell;    // as the data file holds it
    const char* quoted;  // as the message quotes it
};

void PrintTo(const TextCell& param, std::ostream* out) { *out << param.name; }

class AColumnOfNumbersWithOneTextCell : public ::testing::TestWithParam<TextCell> {};

TEST_P(AColumnOfNumbersWithOneTextCell, IsRefusedNamingThatCell) {
    // The cell goes into the third data row, hence "case 3" in the message. Numbers stand before
    // and after it, so a single such cell is enough to refuse the column. It is inserted as CSV,
    // so a cell with a comma has to bring its own quotes.
    const DataSet data = parseCsv("a,b\n1,2\n2,3\n" + std::string(GetParam().cell) + ",4\n5,6\n", "cells.csv");
    const auto error = errorOf([&] { parseCommands("CORRELATIONS /VARIABLES=a b .", &data); });
    EXPECT_EQ(error.description, std::string("The command contains an error: line 1, column 25: the variable \"a\" "
                                             "holds text (case 3 is ") +
                                     GetParam().quoted + ", not a number); CORRELATIONS needs numeric variables");
}

// 1e400 is beyond the range of a double, and the leading space is neither skipped nor trimmed, as
// the quoted text shows.
INSTANTIATE_TEST_SUITE_P(Table, AColumnOfNumbersWithOneTextCell,
                         ::testing::Values(TextCell{"OutOfRange", "1e400", "\"1e400\""},
                                           TextCell{"ThousandsSeparator", "\"1,000\"", "\"1,000\""},
                                           TextCell{"LeadingSpace", " 1", "\" 1\""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A data set of many numeric variables v1, v2, ..., made directly: the reading of its file has
// tests of its own.
DataSet manyVariables(int count) {
    DataSet data;
    // The variables get names but no values. The parser still takes them as numeric, which the
    // accepted command in the next test shows.
    data.variables.resize(static_cast<std::size_t>(count));
    // Names count from 1 and indices from 0, so v1 is at index 0.
    for (int i = 0; i < count; ++i) data.variables[static_cast<std::size_t>(i)].name = "v" + std::to_string(i + 1);
    return data;
}

TEST(ACommand, OverMoreVariablesThanATableHoldsIsRefusedNamingTheirNumber) {
    // The largest k with 3 * k * k cells within the limit, since k variables give 3 * k rows by k
    // columns. Were the limit 300, then 300 / 3 = 100 and k = 10; 11 variables would need 363
    // cells.
    const auto largest = static_cast<int>(std::sqrt(static_cast<double>(maxCorrelationCells / 3)));
    const DataSet data = manyVariables(largest + 1);
    const std::string command = "CORRELATIONS /VARIABLES=v1 TO v" + std::to_string(largest + 1) + " .";
    const auto error = errorOf([&] { parseCommands(command, &data); });
    // Widened before multiplying, so that 3 * k * k below is computed in 64 bits.
    const std::uint64_t k = static_cast<std::uint64_t>(largest) + 1;
    EXPECT_EQ(error.description, "The command contains an error: line 1, column 15: CORRELATIONS over " +
                                     std::to_string(k) + " variables would make a table of " +
                                     std::to_string(3 * k * k) + " cells, more than the " +
                                     std::to_string(maxCorrelationCells) + " that the host makes; name at most " +
                                     std::to_string(largest) + " variables");
    // The other side of the limit: one variable fewer is taken, and the range gives all of them.
    const auto accepted = parseCommands("CORRELATIONS /VARIABLES=v1 TO v" + std::to_string(largest) + " .", &data);
    EXPECT_EQ(accepted.at(0).variables.size(), static_cast<std::size_t>(largest));
}

TEST(ACommand, NamingTenThousandVariablesOfALargeFileIsReadInLinearTime) {
    // Large enough to show a search through all variables for each name: the names asked for are
    // the last 10,000, so that would take about 950 million comparisons.
    const DataSet data = manyVariables(100'000);
    std::string command = "CORRELATIONS /VARIABLES=";
    // Written with a capital V while the data set has a small one, so the fast lookup must ignore
    // case as well.
    for (int i = 90'001; i <= 100'000; ++i) command += " V" + std::to_string(i);
    command += " .";
    // Declared outside the timed lambda, which fills it, so that the message can be checked
    // afterwards.
    testing::CaughtError error;
    const double seconds = testing::secondsOf([&] { error = errorOf([&] { parseCommands(command, &data); }); });
    // The command is refused for its size, but the message counts 10000 variables, so every name
    // was read before the refusal.
    EXPECT_NE(error.description.find("CORRELATIONS over 10000 variables"), std::string::npos) << error.description;
    EXPECT_LT(seconds, testing::linearTimeBound);
}

// What one call may make in all, checked before anything runs.
TEST(ACommandsText, WhoseTablesTogetherHoldMoreCellsThanOneCallMakesIsRefusedAtTheCommandThatPassesThem) {
    // The same sum as for a single command, so each command below is within its own limit and only
    // their total can be refused.
    const auto largest = static_cast<int>(std::sqrt(static_cast<double>(maxCorrelationCells / 3)));
    const DataSet data = manyVariables(largest);
    // The line break puts each command on a line of its own, so the line in the message is the
    // number of the refused command.
    const std::string one = "CORRELATIONS /VARIABLES=v1 TO v" + std::to_string(largest) + " .\n";
    std::string text;
    for (int i = 0; i < 20; ++i) text += one;
    const auto error = errorOf([&] { parseCommands(text, &data); });
    const std::uint64_t k = static_cast<std::uint64_t>(largest);
    // Of the 20 commands the second already passes the limit. The number given is the running
    // total with the refused command included, 2 * 3 * k * k cells, not the total of the whole
    // text.
    EXPECT_EQ(error.description, "The command contains an error: line 2, column 1: with this command the tables of "
                                 "one call would have " + std::to_string(2 * 3 * k * k) + " cells, more than the " +
                                     std::to_string(maxCorrelationCellsPerCall) +
                                     " that the host makes in one call; send it in another call");
    EXPECT_EQ(parseCommands(one, &data).size(), 1u);
}

TEST(ACommandsText, OfMoreCommandsThanOneCallRunsIsRefusedAtTheFirstOverTheLimit) {
    const std::string one = "CORRELATIONS /VARIABLES=educ salary .\n";
    std::string text;
    // Exactly the limit, which is still taken. Two variables make only 3 * 2 * 2 = 12 cells a
    // command, so the limit on cells does not come first.
    for (std::size_t i = 0; i < maxCommandsPerCall; ++i) text += one;
    EXPECT_EQ(parseCommands(text, &personnel()).size(), maxCommandsPerCall);
    const auto error = errorOf([&] { parseCommands(text + one, &personnel()); });
    // One command to a line, so the first over the limit stands on the line numbered one more than
    // the limit.
    EXPECT_EQ(error.description, "The command contains an error: line " + std::to_string(maxCommandsPerCall + 1) +
                                     ", column 1: one call runs at most " + std::to_string(maxCommandsPerCall) +
                                     " commands; send the rest in another call");
}

TEST(ACommandsText, LongerThanTheLimitIsRefused) {
    // One byte too long and nothing but spaces. Shorter blank text parses to an empty list, so
    // only the length can cause this error.
    const std::string text(maxCommandBytes + 1, ' ');
    const auto error = errorOf([&] { parseCommands(text, &personnel()); });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostCommandError));
    EXPECT_NE(error.description.find("longer than the 16 MiB"), std::string::npos) << error.description;
}

TEST(AnError, QuotesALongWordCutWithItsLength) {
    const std::string word(1'000'000, 'w');
    const auto error = errorOf([&] { parseCommands("CORRELATIONS /VARIABLES=educ " + word + " .", &personnel()); });
    // Only the first 60 bytes of the word are quoted, followed by an ellipsis in UTF-8 and the
    // full length, so a message stays short however long the word is.
    EXPECT_EQ(error.description, "The command contains an error: line 1, column 30: the variable \"" +
                                     word.substr(0, 60) +
                                     "\xE2\x80\xA6\" (1000000 bytes in all) is not in the data file");
}

TEST(ACommand, NeedsAnOpenDataFile) {
    // A null data set stands for no open file. The place is column 25, the first variable name,
    // because that is where the file is first needed.
    const auto error = errorOf([] { parseCommands("CORRELATIONS /VARIABLES=educ salary .", nullptr); });
    EXPECT_EQ(error.description, "The command contains an error: line 1, column 25: no data file is open; open one "
                                 "before running CORRELATIONS");
}

TEST(AnEngine, AddsNothingWhenALaterCommandIsWrong) {
    testing::TemporaryFolder folder;
    const std::string path = folder.filePath("p.sav");
    // Plain comma-separated text under a .sav name, which the engine opens all the same. It has
    // the columns a and b but no c.
    testing::writeFile(path, "a,b\n1,2\n2,1\n3,5\n");
    Engine engine;
    engine.openDataFile(path);
    OutputDocument& output = engine.newOutputDocument();
    // The first command is valid and the second names the missing c. Both must be parsed before
    // either runs, or the first would already have added its items to the output.
    const auto error = errorOf([&] { engine.runCommands("CORRELATIONS /VARIABLES=a b. CORRELATIONS /VARIABLES=a c."); });
    EXPECT_EQ(error.number, numberOf(ErrorCode::HostCommandError));
    EXPECT_EQ(output.count(), 0);
}

}  // namespace
}  // namespace host::engine
