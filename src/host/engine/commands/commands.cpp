/*
 * Turns the text of one call into checked CorrelationsCommand values, or raises HostCommandError
 * at the first fault. parseCommands bounds the length and hands the text to a Parser, which scans
 * tokens on demand, holds one of them as lookahead, and descends from command to subcommand to
 * arguments. Names are resolved against the data set during parsing, so a returned command holds
 * indexes of numeric variables of that data set. The parser and its tokens only borrow the text
 * and the data set, so both must outlive the parse. A Parser serves one text, since its position
 * never moves back.
 */
#include "host/engine/commands/commands.h"

#include "host/engine/data/data_file.h"
#include "host/engine/system/files.h"
#include "host/engine/text/text_checks.h"
#include "runtime/errors.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace host::engine {
namespace {

using runtime::ErrorCode;

constexpr std::string_view correlationsKeyword = "CORRELATIONS";
constexpr std::string_view rangeKeyword = "TO";

// Keywords have no kind of their own: they arrive as Word and matches() tells them apart by
// context.
enum class TokenKind { Word, Slash, Equals, FullStop, End };

// The text is a view into the parsed text, not a copy, so a token is cheap to copy but must not
// outlive that text.
struct Token {
    TokenKind kind;
    std::string_view text;
    std::size_t offset;  // in bytes
};

// The full stop is not a word character, so "b." scans as the word b and then a FullStop, with no
// space needed between them.
bool isWordCharacter(char32_t c) { return isLetterOrNumber(c) || c == '_' || c == '@' || c == '#' || c == '$'; }

bool matches(const Token& token, std::string_view keyword) {
    return token.kind == TokenKind::Word && equalIgnoringCase(token.text, keyword);
}

// An End token has empty text, so it is described in words rather than shown as empty quotes.
std::string quotedWord(const Token& token) {
    if (token.kind == TokenKind::End) return "the end of the text";
    return quotedForMessage(token.text);
}

class Parser {
public:
    Parser(std::string_view text, const DataSet* data) : text_(text), data_(data) {}

    // The bounds of one call are checked as the commands are read, before any of them runs.
    std::vector<CorrelationsCommand> parseAll() {
        std::vector<CorrelationsCommand> commands;
        std::uint64_t cells = 0;
        while (peek().kind != TokenKind::End) {
            // A copy, because peek() returns a reference to the lookahead that parseCommand()
            // replaces. The limits below report their fault at this first token of the command.
            const Token start = peek();
            // Tested before the command is read: exactly maxCommandsPerCall commands pass, and the
            // next one is refused at its first word.
            if (commands.size() == maxCommandsPerCall)
                fail(start, "one call runs at most " + std::to_string(maxCommandsPerCall) +
                                " commands; send the rest in another call");
            commands.push_back(parseCommand());
            cells += tableCells(commands.back());
            // The sum can pass the limit although each command keeps within its own. With the
            // 64-bit limit of 16777216, two commands over 2000 variables make 12000000 cells each,
            // and the second is refused at a sum of 24000000.
            if (cells > maxCorrelationCellsPerCall)
                fail(start, "with this command the tables of one call would have " + std::to_string(cells) +
                                " cells, more than the " + std::to_string(maxCorrelationCellsPerCall) +
                                " that the host makes in one call; send it in another call");
        }
        return commands;
    }

private:
    static std::uint64_t tableCells(const CorrelationsCommand& command) {
        // Widened before multiplying, so that the product is taken in 64 bits even where size_t
        // has 32.
        const std::uint64_t k = command.variables.size();
        return 3 * k * k;
    }

    CorrelationsCommand parseCommand() {
        const Token name = next();
        if (name.kind != TokenKind::Word)
            fail(name, "expected a command, found " + quotedWord(name));
        if (!matches(name, correlationsKeyword))
            fail(name, "unknown command " + quotedWord(name) + "; this host runs CORRELATIONS");

        CorrelationsCommand command;
        bool seenVariables = false, seenPrint = false, seenMissing = false;
        // Each turn takes either the closing full stop or a slash with its whole subcommand, so
        // subcommands may come in any order.
        for (;;) {
            const Token token = next();
            if (token.kind == TokenKind::FullStop) {
                // Runs from the first byte of the command name to the full stop, with the spaces
                // and line breaks between them kept. In "CORRELATIONS /VARIABLES=a b." the stop is
                // at offset 27, so 28 bytes are copied.
                command.text = text_.substr(name.offset, token.offset + 1 - name.offset);
                break;
            }
            if (token.kind == TokenKind::End)
                fail(token, ("the command does not end with a full stop; add \".\" after it"));
            if (token.kind != TokenKind::Slash)
                fail(token, "expected \"/\" and a subcommand, found " + quotedWord(token));
            const Token subcommand = next();
            if (matches(subcommand, "VARIABLES")) {
                once(subcommand, seenVariables);
                command.variables = parseVariables(subcommand);
            } else if (matches(subcommand, "PRINT")) {
                once(subcommand, seenPrint);
                parsePrint(subcommand, command);
            } else if (matches(subcommand, "MISSING")) {
                once(subcommand, seenMissing);
                parseMissing(subcommand, command);
            } else {
                fail(subcommand, "unknown subcommand " + quotedWord(subcommand) +
                                    "; CORRELATIONS takes /VARIABLES, /PRINT and /MISSING");
            }
        }
        // Can be tested only after the full stop, as /VARIABLES may be the last subcommand. The
        // fault points at the command name because there is no subcommand to point at.
        if (!seenVariables)
            fail(name, ("CORRELATIONS needs /VARIABLES= and at least two numeric variables"));
        return command;
    }

    // Refuses a repeated subcommand and also takes the optional "=", so it must run before the
    // arguments are read. It takes one "=" at most; a second is left for arguments() to refuse.
    void once(const Token& subcommand, bool& seen) {
        if (seen) fail(subcommand, "the subcommand " + quotedWord(subcommand) + " is given twice");
        seen = true;
        if (peek().kind == TokenKind::Equals) next();
    }

    // The words up to the next subcommand or the full stop.
    std::vector<Token> arguments(const Token& subcommand) {
        std::vector<Token> words;
        while (peek().kind == TokenKind::Word) words.push_back(next());
        // Tested before the empty case, so that "/PRINT==SIG" is reported as a stray "=" and not
        // as a missing word. A slash, full stop or end is left in the lookahead for
        // parseCommand().
        if (peek().kind == TokenKind::Equals)
            fail(peek(), "unexpected \"=\" in the subcommand " + quotedWord(subcommand));
        if (words.empty())
            fail(peek(), "the subcommand " + quotedWord(subcommand) + " needs at least one word after it");
        return words;
    }

    // Expands names and ranges into indexes in the order written. In a file of a, b, c, d, the
    // words "d a TO c" give 3, 0, 1, 2. The TO branch skips two extra words, so the loop resumes
    // after the range.
    std::vector<int> parseVariables(const Token& subcommand) {
        const std::vector<Token> words = arguments(subcommand);
        std::vector<int> variables;
        std::vector<bool> named;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (matches(words[i], rangeKeyword))
                fail(words[i], ("TO needs a variable on each side"));
            const int first = variable(words[i]);
            int last = first;
            if (i + 1 < words.size() && matches(words[i + 1], rangeKeyword)) {
                if (i + 2 >= words.size()) fail(words[i + 1], ("TO needs a variable on each side"));
                last = variable(words[i + 2]);
                // Equal ends are accepted: "a TO a" names a once.
                if (last < first)
                    fail(words[i + 2], quotedWord(words[i + 2]) + " comes before " + quotedWord(words[i]) +
                                           " in the data file; name the range in the file's order");
                i += 2;
            }
            // Sized here and not before the loop because variable() has by now refused a null
            // data_. Later turns ask for the same size, which keeps the marks already set.
            named.resize(data_->variables.size());
            for (int index = first; index <= last; ++index) {
                const Variable& variable = data_->variables[static_cast<std::size_t>(index)];
                if (variable.kind != VariableKind::Numeric)
                    fail(words[i], "the variable " + quotedForMessage(variable.name) + " holds text (" +
                                       madeText(variable) + "); CORRELATIONS needs numeric variables");
                // Catches overlaps with ranges too: in "a TO c b" the index of b is already
                // marked. The fault points at the word that starts the name or range, while the
                // message gives the repeated variable.
                if (named[static_cast<std::size_t>(index)])
                    fail(words[i], "the variable " + quotedForMessage(variable.name) + " is named twice");
                named[static_cast<std::size_t>(index)] = true;
                variables.push_back(index);
            }
        }
        if (variables.size() < 2)
            fail(subcommand, "CORRELATIONS needs at least two variables, " + quotedWord(subcommand) + " names only one");
        // 3k x k cells: r, p and N for each pair.
        const std::uint64_t k = variables.size();
        if (3 * k * k > maxCorrelationCells) {
            // The largest k with 3k x k within the limit. For 16777216 cells, a third is 5592405,
            // whose root is cut to 2364; that k gives 16765488 cells, while 2365 would give
            // 16779675.
            const auto largest = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(maxCorrelationCells / 3)));
            fail(subcommand, "CORRELATIONS over " + std::to_string(k) + " variables would make a table of " +
                                 std::to_string(3 * k * k) + " cells, more than the " +
                                 std::to_string(maxCorrelationCells) + " that the host makes; name at most " +
                                 std::to_string(largest) + " variables");
        }
        return variables;
    }

    // Which cell made a column of numbers text, as the data window counts the cases from 1.
    static std::string madeText(const Variable& variable) {
        const std::size_t row = variable.firstTextRow;
        // A row outside the texts cannot be quoted, so the message stays general.
        if (row >= variable.texts.size()) return "a cell is not a number";
        return "case " + std::to_string(row + 1) + " is " + quotedForMessage(variable.texts[row]) + ", not a number";
    }

    // The name map is built at the first lookup and then serves all commands of the text.
    // try_emplace keeps the earliest of several names that fold alike, so such a name refers to
    // the first one in the file.
    int variable(const Token& word) {
        if (data_ == nullptr)
            fail(word, ("no data file is open; open one before running CORRELATIONS"));
        // Looked up by folded name, so that a command naming thousands of variables of a large
        // file costs no more than its length.
        if (variablesByName_.empty())
            for (std::size_t i = 0; i < data_->variables.size(); ++i)
                variablesByName_.try_emplace(foldedCase(data_->variables[i].name), static_cast<int>(i));
        const auto found = variablesByName_.find(foldedCase(word.text));
        if (found == variablesByName_.end())
            fail(word, "the variable " + quotedWord(word) + " is not in the data file");
        return found->second;
    }

    void parsePrint(const Token& subcommand, CorrelationsCommand& command) {
        // Both pointers refer to words of the vector that the range-for keeps alive, so they may
        // be used only inside the loop.
        const Token* tails = nullptr;
        const Token* flags = nullptr;
        for (const Token& word : arguments(subcommand)) {
            const bool isTails = matches(word, "TWOTAIL") || matches(word, "ONETAIL");
            const bool isFlags = matches(word, "SIG") || matches(word, "NOSIG");
            if (!isTails && !isFlags)
                fail(word, "unknown keyword " + quotedWord(word) + " in /PRINT; it takes TWOTAIL or ONETAIL and SIG or NOSIG");
            // A reference to the pointer of the word's own group, so one test serves both groups.
            // "ONETAIL SIG" fills one slot each; in "SIG NOSIG" the second word finds the slot
            // taken and fails, as would a repeated "SIG SIG".
            const Token*& earlier = isTails ? tails : flags;
            if (earlier != nullptr)
                fail(word, quotedWord(*earlier) + " and " + quotedWord(word) + " exclude each other");
            earlier = &word;
            if (isTails) command.tails = matches(word, "ONETAIL") ? Tails::One : Tails::Two;
            else command.flagSignificant = matches(word, "NOSIG");
        }
    }

    void parseMissing(const Token& subcommand, CorrelationsCommand& command) {
        const std::vector<Token> words = arguments(subcommand);
        for (const Token& word : words) {
            if (!matches(word, "PAIRWISE") && !matches(word, "LISTWISE"))
                fail(word, "unknown keyword " + quotedWord(word) + " in /MISSING; it takes PAIRWISE or LISTWISE");
            // Compares addresses, not texts: a second valid keyword is refused even if it repeats
            // the first.
            if (&word != &words.front())
                fail(word, quotedWord(words.front()) + " and " + quotedWord(word) + " exclude each other");
            command.missingValues = matches(word, "LISTWISE") ? MissingValues::Listwise : MissingValues::Pairwise;
        }
    }

    // The reference lasts only until next() empties the lookahead; copy the token if it is needed
    // after that.
    const Token& peek() {
        if (!lookahead_) lookahead_ = scan();
        return *lookahead_;
    }

    Token next() {
        const Token token = peek();
        lookahead_.reset();
        return token;
    }

    // Once the text is used up the position stays at its end, so further calls keep giving End,
    // whose offset is the length of the text.
    Token scan() {
        while (position_ < text_.size()) {
            const CodePoint c = codePointAt(text_, position_);
            if (!isSpace(c.value)) break;
            position_ += c.length;
        }
        const std::size_t start = position_;
        if (position_ == text_.size()) return Token{TokenKind::End, {}, start};
        CodePoint c = codePointAt(text_, position_);
        // Takes one byte, which is right for the three marks below because each is a single byte
        // in UTF-8.
        const auto single = [&](TokenKind kind) {
            ++position_;
            return Token{kind, text_.substr(start, 1), start};
        };
        if (c.value == '/') return single(TokenKind::Slash);
        if (c.value == '=') return single(TokenKind::Equals);
        if (c.value == '.') return single(TokenKind::FullStop);
        if (!isWordCharacter(c.value)) {
            // Spans the whole code point, so that the message does not cut a multi-byte character
            // apart.
            const Token token{TokenKind::Word, text_.substr(start, c.length), start};
            fail(token, "unexpected character " + quotedWord(token));
        }
        for (;;) {
            // c is the code point accepted last; it is stepped over only here, so the loop leaves
            // the position on the first character that is not part of the word.
            position_ += c.length;
            if (position_ == text_.size()) break;
            const CodePoint next = codePointAt(text_, position_);
            if (!isWordCharacter(next.value)) break;
            c = next;
        }
        return Token{TokenKind::Word, text_.substr(start, position_ - start), start};
    }

    // Columns count 16-bit units, as the applets count the characters of a text: a code point
    // beyond the Basic Multilingual Plane (a four-byte sequence) counts two.
    [[noreturn]] void fail(const Token& token, const std::string& what) const {
        const std::string_view before = text_.substr(0, token.offset);
        const std::size_t lastLineFeed = before.rfind('\n');
        // With no line feed before the token it is on the first line, which starts at 0.
        const std::size_t lineStart = lastLineFeed == std::string_view::npos ? 0 : lastLineFeed + 1;
        const auto line = std::count(before.begin(), before.end(), '\n') + 1;
        std::size_t column = 1;
        for (const char byte : before.substr(lineStart)) {
            const auto unit = static_cast<unsigned char>(byte);
            // Continuation bytes (10xxxxxx) are skipped, so a character counts at its lead byte.
            // After "é" and one four-byte character at the start of a line the column goes 1, 2,
            // 4.
            if ((unit & 0xC0) != 0x80) ++column;
            if (unit >= 0xF0 && unit <= 0xF4) ++column;
        }
        runtime::raise(ErrorCode::HostCommandError,
                       "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what);
    }

    std::string_view text_;
    const DataSet* data_;
    // The next byte to scan; while a lookahead is held, this is already past that token.
    std::size_t position_ = 0;
    std::optional<Token> lookahead_;
    std::unordered_map<std::string, int> variablesByName_;  // folded names
};

}  // namespace

std::vector<CorrelationsCommand> parseCommands(std::string_view text, const DataSet* data) {
    // Tested before any scanning, so an overlong text costs no parsing. A text of exactly the
    // limit is read.
    if (text.size() > maxCommandBytes)
        runtime::raise(ErrorCode::HostCommandError,
                       "the commands are " + std::to_string(text.size()) + " bytes long, longer than the " +
                           byteSizeText(maxCommandBytes) + " that the host reads");
    return Parser(text, data).parseAll();
}

}  // namespace host::engine
