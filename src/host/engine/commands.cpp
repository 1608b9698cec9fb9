/*
 * Turns command text into a list of CorrelationsCommand, resolving variable names to indices in
 * the data set as it goes. The parser pulls tokens from its scanner on demand and looks one token
 * ahead, which is enough to see where a subcommand's words end. The first fault raises an error
 * with its line and column, so a caller gets the whole list or nothing. Tokens are views into the
 * caller's text, which must stay alive during the parse.
 */
#include "host/engine/commands.h"

#include "host/engine/data_file.h"
#include "runtime/errors.h"

#include <algorithm>
#include <optional>

namespace host::engine {
namespace {

using runtime::ErrorCode;

constexpr QStringView correlationsKeyword = u"CORRELATIONS";
constexpr QStringView rangeKeyword = u"TO";

// Keywords, variable names and numbers are alike Word; their meaning depends on where the parser
// meets them.
enum class TokenKind { Word, Slash, Equals, FullStop, End };

// The offset counts UTF-16 units from the start of the whole text, from which fail() works out
// line and column.
struct Token {
    TokenKind kind;
    QStringView text;
    qsizetype offset;
};

// The full stop is left out, so "b." scans as the word b and the end of the command.
bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// Compares the whole word without regard to case: "correlations" matches, the shortened "corr"
// does not.
bool matches(const Token& token, QStringView keyword) {
    return token.kind == TokenKind::Word && token.text.compare(keyword, Qt::CaseInsensitive) == 0;
}

QString quotedWord(const Token& token) {
    // The end token has no text and would otherwise show as an empty pair of quotes.
    if (token.kind == TokenKind::End) return QStringLiteral("the end of the text");
    return QLatin1Char('"') + token.text.toString() + QLatin1Char('"');
}

class Parser {
public:
    Parser(QStringView text, const DataSet* data) : text_(text), data_(data) {}

    // Empty or blank text gives an empty list, not an error.
    std::vector<CorrelationsCommand> parseAll() {
        std::vector<CorrelationsCommand> commands;
        while (peek().kind != TokenKind::End) commands.push_back(parseCommand());
        return commands;
    }

private:
    CorrelationsCommand parseCommand() {
        // Kept until the command ends: its offset is where the command's own text starts and where
        // a missing /VARIABLES is reported.
        const Token name = next();
        if (name.kind != TokenKind::Word)
            fail(name, QStringLiteral("expected a command, found %1").arg(quotedWord(name)));
        if (!matches(name, correlationsKeyword))
            fail(name, QStringLiteral("unknown command %1; this host runs CORRELATIONS").arg(quotedWord(name)));

        CorrelationsCommand command;
        bool seenVariables = false, seenPrint = false, seenMissing = false;
        for (;;) {
            const Token token = next();
            if (token.kind == TokenKind::FullStop) {
                // The + 1 takes in the full stop: a name at offset 5 and a stop at 40 give 36
                // characters. It is copied, as the command outlives the view.
                command.text = text_.mid(name.offset, token.offset + 1 - name.offset).toString();
                break;
            }
            if (token.kind == TokenKind::End)
                fail(token, QStringLiteral("the command does not end with a full stop; add \".\" after it"));
            if (token.kind != TokenKind::Slash)
                fail(token, QStringLiteral("expected \"/\" and a subcommand, found %1").arg(quotedWord(token)));
            const Token subcommand = next();
            if (matches(subcommand, u"VARIABLES")) {
                once(subcommand, seenVariables);
                command.variables = parseVariables(subcommand);
            } else if (matches(subcommand, u"PRINT")) {
                once(subcommand, seenPrint);
                parsePrint(subcommand, command);
            } else if (matches(subcommand, u"MISSING")) {
                once(subcommand, seenMissing);
                parseMissing(subcommand, command);
            } else {
                // A slash followed by a full stop, another sign or the end of the text lands here
                // too, since matches() accepts words alone.
                fail(subcommand, QStringLiteral("unknown subcommand %1; CORRELATIONS takes /VARIABLES, /PRINT and "
                                                "/MISSING").arg(quotedWord(subcommand)));
            }
        }
        // Checked after the full stop because subcommands may come in any order.
        if (!seenVariables)
            fail(name, QStringLiteral("CORRELATIONS needs /VARIABLES= and at least two numeric variables"));
        return command;
    }

    void once(const Token& subcommand, bool& seen) {
        if (seen) fail(subcommand, QStringLiteral("the subcommand %1 is given twice").arg(quotedWord(subcommand)));
        seen = true;
        // The equals sign is optional: "/PRINT=SIG" and "/PRINT SIG" read the same. A second one
        // is left for arguments() to refuse.
        if (peek().kind == TokenKind::Equals) next();
    }

    // The words up to the next subcommand or the full stop.
    std::vector<Token> arguments(const Token& subcommand) {
        std::vector<Token> words;
        while (peek().kind == TokenKind::Word) words.push_back(next());
        if (peek().kind == TokenKind::Equals)
            fail(peek(), QStringLiteral("unexpected \"=\" in the subcommand %1").arg(quotedWord(subcommand)));
        // Callers rely on getting at least one word; parseMissing takes front() unchecked.
        if (words.empty())
            fail(peek(), QStringLiteral("the subcommand %1 needs at least one word after it").arg(quotedWord(subcommand)));
        return words;
    }

    // Gives indices in the order written. With a, b, c, d in the file, "d a TO c" gives 3, 0, 1,
    // 2.
    std::vector<int> parseVariables(const Token& subcommand) {
        const std::vector<Token> words = arguments(subcommand);
        std::vector<int> variables;
        for (std::size_t i = 0; i < words.size(); ++i) {
            // Catches a leading TO and also a chained one: in "a TO b TO c" the first range uses
            // three words, and the second TO then stands where a variable should.
            if (matches(words[i], rangeKeyword))
                fail(words[i], QStringLiteral("TO needs a variable on each side"));
            const int first = variable(words[i]);
            // A single name is a range of one, so both forms share the loop below.
            int last = first;
            if (i + 1 < words.size() && matches(words[i + 1], rangeKeyword)) {
                if (i + 2 >= words.size()) fail(words[i + 1], QStringLiteral("TO needs a variable on each side"));
                last = variable(words[i + 2]);
                if (last < first)
                    fail(words[i + 2], QStringLiteral("%1 comes before %2 in the data file; name the range in the "
                                                      "file's order").arg(quotedWord(words[i + 2]), quotedWord(words[i])));
                // Skips TO and the range's right end; the loop's own step moves on to the next
                // word.
                i += 2;
            }
            // Variables inside a range are checked like named ones, so a text variable between two
            // numeric ones raises. The error points at the range's first word, as the variable
            // itself may not be written in the text.
            for (int index = first; index <= last; ++index) {
                const Variable& named = data_->variables[static_cast<std::size_t>(index)];
                if (named.kind != VariableKind::Numeric)
                    fail(words[i], QStringLiteral("the variable \"%1\" holds text; CORRELATIONS needs numeric "
                                                  "variables").arg(named.name));
                if (std::find(variables.begin(), variables.end(), index) != variables.end())
                    fail(words[i], QStringLiteral("the variable \"%1\" is named twice").arg(named.name));
                variables.push_back(index);
            }
        }
        // Only one variable can be left here, for example from "a TO a".
        if (variables.size() < 2)
            fail(subcommand, QStringLiteral("CORRELATIONS needs at least two variables, %1 names only one")
                                 .arg(quotedWord(subcommand)));
        return variables;
    }

    int variable(const Token& word) {
        // The one check for a missing data set; parseVariables reads data_ only after a call of
        // this has succeeded.
        if (data_ == nullptr)
            fail(word, QStringLiteral("no data file is open; open one before running CORRELATIONS"));
        const int index = data_->indexOf(word.text);
        if (index < 0) fail(word, QStringLiteral("the variable %1 is not in the data file").arg(quotedWord(word)));
        return index;
    }

    void parsePrint(const Token& subcommand, CorrelationsCommand& command) {
        // Both point into the word list, which the loop keeps alive until it ends.
        const Token* tails = nullptr;
        const Token* flags = nullptr;
        for (const Token& word : arguments(subcommand)) {
            const bool isTails = matches(word, u"TWOTAIL") || matches(word, u"ONETAIL");
            const bool isFlags = matches(word, u"SIG") || matches(word, u"NOSIG");
            if (!isTails && !isFlags)
                fail(word, QStringLiteral("unknown keyword %1 in /PRINT; it takes TWOTAIL or ONETAIL and SIG or "
                                          "NOSIG").arg(quotedWord(word)));
            // Picks the slot of the word's own group, so "ONETAIL NOSIG" is accepted while "SIG
            // NOSIG", or SIG given twice, is refused. A group not mentioned leaves the command's
            // default.
            const Token*& earlier = isTails ? tails : flags;
            if (earlier != nullptr)
                fail(word, QStringLiteral("%1 and %2 exclude each other").arg(quotedWord(*earlier), quotedWord(word)));
            earlier = &word;
            if (isTails) command.tails = matches(word, u"ONETAIL") ? Tails::One : Tails::Two;
            else command.flagSignificant = matches(word, u"NOSIG");
        }
    }

    void parseMissing(const Token& subcommand, CorrelationsCommand& command) {
        const std::vector<Token> words = arguments(subcommand);
        for (const Token& word : words) {
            if (!matches(word, u"PAIRWISE") && !matches(word, u"LISTWISE"))
                fail(word, QStringLiteral("unknown keyword %1 in /MISSING; it takes PAIRWISE or LISTWISE")
                               .arg(quotedWord(word)));
            // Compares addresses, not words: anything after the first word is refused, even the
            // same keyword again.
            if (&word != &words.front())
                fail(word, QStringLiteral("%1 and %2 exclude each other").arg(quotedWord(words.front()), quotedWord(word)));
            command.missingValues = matches(word, u"LISTWISE") ? MissingValues::Listwise : MissingValues::Pairwise;
        }
    }

    // The reference holds until next() empties the lookahead, which is why next() returns a copy.
    const Token& peek() {
        if (!lookahead_) lookahead_ = scan();
        return *lookahead_;
    }

    Token next() {
        const Token token = peek();
        lookahead_.reset();
        return token;
    }

    Token scan() {
        while (position_ < text_.size() && text_[position_].isSpace()) ++position_;
        const qsizetype start = position_;
        // The position stays at the end, so further scans keep giving End.
        if (position_ == text_.size()) return Token{TokenKind::End, {}, start};
        const QChar c = text_[position_];
        const auto single = [&](TokenKind kind) {
            ++position_;
            return Token{kind, text_.mid(start, 1), start};
        };
        if (c == u'/') return single(TokenKind::Slash);
        if (c == u'=') return single(TokenKind::Equals);
        if (c == u'.') return single(TokenKind::FullStop);
        if (!isWordCharacter(c)) {
            // A surrogate pair is taken as two units, so that the message shows a whole character
            // and not half of one.
            const Token token{TokenKind::Word, text_.mid(start, c.isHighSurrogate() ? 2 : 1), start};
            fail(token, QStringLiteral("unexpected character %1").arg(quotedWord(token)));
        }
        while (position_ < text_.size() && isWordCharacter(text_[position_])) ++position_;
        return Token{TokenKind::Word, text_.mid(start, position_ - start), start};
    }

    [[noreturn]] void fail(const Token& token, const QString& what) const {
        const QStringView before = text_.first(token.offset);
        const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
        const auto line = before.count(u'\n') + 1;
        const auto column = token.offset - lineStart + 1;
        runtime::raise(ErrorCode::HostCommandError,
                       QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(what));
    }

    QStringView text_;
    const DataSet* data_;
    // Where the next scan starts, which is already past a token waiting in lookahead_.
    qsizetype position_ = 0;
    std::optional<Token> lookahead_;
};

}  // namespace

// The indices in the result belong to this data set and mean nothing for another one. The data may
// be null, which raises once a variable is named.
std::vector<CorrelationsCommand> parseCommands(QStringView text, const DataSet* data) {
    return Parser(text, data).parseAll();
}

}  // namespace host::engine
