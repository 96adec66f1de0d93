// CharTable.cpp -- the table file read, the dump and the shortest encoding.
//
// Encode spells each run of text (what lies between two new lines or raw
// bytes) by dynamic programming from the run's end: cost[i] is the fewest
// bytes that spell run[i..], choice[i] the entry that starts them.  The
// choice at i depends on the text after i alone, never on what comes
// before -- which is what lets Dump check its text piece by piece from the
// right: once a token is known to be read back as itself, no token written
// to its left can change that.

#include "CharTable.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

using Bytes = CharTable::Bytes;

constexpr std::uint32_t Unspelt = std::numeric_limits<std::uint32_t>::max();

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The length of the UTF-8 sequence at text[at], or 0 when none starts
// there: strict, as the standard has it (no overlong forms, no surrogates,
// nothing past U+10FFFF).
std::size_t Utf8Length(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;   // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

// Where text stops being UTF-8, from `from`; npos when it is.
std::size_t FirstNotUtf8(const std::string& text, std::size_t from)
{
    for (std::size_t i = from; i < text.size();) {
        const std::size_t length = Utf8Length(text, i);
        if (length == 0)
            return i;
        i += length;
    }
    return std::string::npos;
}

void AppendUtf8Code(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// cp1251's upper half; 0x98 has no character.
constexpr std::uint16_t Cp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0..0xFF: А..я in order.
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439,
    0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// A line of cp1251 as UTF-8; false when it holds the byte without a character.
bool FromCp1251(const std::string& line, std::string& out)
{
    out.clear();
    for (char ch : line) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
            continue;
        }
        const std::uint16_t code = Cp1251High[c - 0x80];
        if (code == 0)
            return false;
        AppendUtf8Code(out, code);
    }
    return true;
}

// Whether a text holds what cannot stand in a text a translator edits: a
// control character (which a text file would not keep, or keeps as its
// line ends) or a BOM (which an editor may drop at a file's start).
bool HoldsControl(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return true;
        if (text.compare(i, 3, "\xEF\xBB\xBF") == 0)
            return true;
    }
    return false;
}

std::string KeyOf(const Bytes& code) { return std::string(code.begin(), code.end()); }

bool IsRawMark(const std::string& text, std::size_t at, std::size_t limit)
{
    return at + 5 <= limit && text[at] == '<' && text[at + 1] == '$' && HexValue(text[at + 2]) >= 0 &&
           HexValue(text[at + 3]) >= 0 && text[at + 4] == '>';
}

void AppendRaw(std::string& out, std::uint8_t byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "<$";
    out += digits[byte >> 4];
    out += digits[byte & 15];
    out += '>';
}

} // namespace

// Builds a table from its entries; the one place that fills the maps.
struct CharTableBuilder {
    static CharTable Build(std::vector<CharTable::Entry> entries)
    {
        CharTable table;
        table.entries = std::move(entries);
        for (std::size_t i = 0; i < table.entries.size(); ++i) {
            const CharTable::Entry& entry = table.entries[i];
            const int index = static_cast<int>(i);
            table.byCode.emplace(KeyOf(entry.code), index);
            table.longestCode = std::max(table.longestCode, entry.code.size());
            if (entry.text.empty()) {
                if (entry.kind == CharTable::Kind::LineBreak && table.newlineBreak < 0)
                    table.newlineBreak = index;
                continue;
            }
            if (table.byText.emplace(entry.text, index).second) {
                std::vector<std::uint8_t>& lengths = table.textLengths[static_cast<unsigned char>(entry.text[0])];
                const auto length = static_cast<std::uint8_t>(entry.text.size());
                if (std::find(lengths.begin(), lengths.end(), length) == lengths.end()) {
                    lengths.push_back(length);
                    std::sort(lengths.rbegin(), lengths.rend());
                }
            }
        }
        return table;
    }
};

// ---- encoding -------------------------------------------------------------------

void CharTable::Settle(const std::string& run, std::size_t at, std::size_t limit, std::vector<std::uint32_t>& cost,
                       std::vector<int>& choice) const
{
    std::uint32_t best = Unspelt;
    int chosen = -1;
    // Longest text first, and only a strictly cheaper spelling displaces
    // one found: of two spellings of one length the one with fewer codes
    // wins, the same way every time.
    for (std::uint8_t length : textLengths[static_cast<unsigned char>(run[at])]) {
        if (at + length > limit || cost[at + length] == Unspelt)
            continue;
        const auto found = byText.find(run.substr(at, length));
        if (found == byText.end())
            continue;
        const std::uint32_t total =
            cost[at + length] + static_cast<std::uint32_t>(entries[static_cast<std::size_t>(found->second)].code.size());
        if (total < best) {
            best = total;
            chosen = found->second;
        }
    }
    cost[at] = best;
    choice[at] = chosen;
}

bool CharTable::EncodeRun(const std::string& run, Bytes& out, Kind& last, std::size_t& stuck) const
{
    const std::size_t n = run.size();
    std::vector<std::uint32_t> cost(n + 1, Unspelt);
    std::vector<int> choice(n + 1, -1);
    cost[n] = 0;
    for (std::size_t i = n; i-- > 0;)
        Settle(run, i, n, cost, choice);
    if (cost[0] == Unspelt) {
        // The furthest place a spelling from the start reaches: the
        // character there is the one no entry takes on from.
        std::vector<bool> reached(n + 1, false);
        reached[0] = true;
        stuck = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!reached[i])
                continue;
            stuck = i;
            for (std::uint8_t length : textLengths[static_cast<unsigned char>(run[i])])
                if (i + length <= n && byText.count(run.substr(i, length)))
                    reached[i + length] = true;
        }
        return false;
    }
    for (std::size_t i = 0; i < n;) {
        const Entry& entry = entries[static_cast<std::size_t>(choice[i])];
        out.insert(out.end(), entry.code.begin(), entry.code.end());
        last = entry.kind;
        i += entry.text.size();
    }
    return true;
}

CharTable::Encoded CharTable::Encode(const std::string& text) const
{
    Encoded result;
    const std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    auto problemAt = [&](std::size_t offset, TextProblem::Kind kind) {
        TextProblem problem;
        problem.kind = kind;
        problem.offset = offset;
        problem.line = 1;
        std::size_t lineStart = start;
        for (std::size_t i = start; i < offset; ++i)
            if (text[i] == '\n') {
                ++problem.line;
                lineStart = i + 1;
            }
        problem.column = 1;
        for (std::size_t i = lineStart; i < offset; ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                ++problem.column;
        if (kind == TextProblem::Kind::NotUtf8) {
            std::string hex;
            AppendRaw(hex, static_cast<std::uint8_t>(text[offset]));
            problem.character = "$" + hex.substr(2, 2);
        } else {
            problem.character = text.substr(offset, std::max<std::size_t>(1, Utf8Length(text, offset)));
        }
        result.problem = problem;
        result.bytes.clear();
        return result;
    };
    if (const std::size_t bad = FirstNotUtf8(text, start); bad != std::string::npos)
        return problemAt(bad, TextProblem::Kind::NotUtf8);

    enum class Piece { None, Run, Raw, NewLine };
    Piece previous = Piece::None;
    Kind lastOfRun = Kind::Character;
    std::size_t runStart = start;
    // The run text[runStart, end) spelt; false with the problem set.
    auto flush = [&](std::size_t end) {
        if (end == runStart)
            return true;
        const std::string run = text.substr(runStart, end - runStart);
        std::size_t stuck = 0;
        if (!EncodeRun(run, result.bytes, lastOfRun, stuck)) {
            problemAt(runStart + stuck, TextProblem::Kind::NotSpelt);
            return false;
        }
        previous = Piece::Run;
        return true;
    };
    for (std::size_t i = start; i < text.size();) {
        if (text[i] == '\n') {
            // A CR before the line feed is the line's end, not text.
            const std::size_t end = i > runStart && text[i - 1] == '\r' ? i - 1 : i;
            if (!flush(end))
                return result;
            const bool carriesNothing = i + 1 == text.size() ||
                                        (previous == Piece::Run && lastOfRun != Kind::Character);
            if (!carriesNothing && newlineBreak >= 0) {
                const Bytes& code = entries[static_cast<std::size_t>(newlineBreak)].code;
                result.bytes.insert(result.bytes.end(), code.begin(), code.end());
            }
            previous = Piece::NewLine;
            runStart = ++i;
        } else if (IsRawMark(text, i, text.size())) {
            if (!flush(i))
                return result;
            result.bytes.push_back(static_cast<std::uint8_t>(HexValue(text[i + 2]) << 4 | HexValue(text[i + 3])));
            previous = Piece::Raw;
            i += 5;
            runStart = i;
        } else {
            ++i;
        }
    }
    flush(text.size());
    return result;
}

// ---- dumping ------------------------------------------------------------------

std::string CharTable::Dump(const Bytes& bytes) const
{
    enum class Shown { Raw, Text, TextAndNewLine, NewLine };
    struct Token {
        std::size_t at = 0;
        std::size_t length = 0;
        int entry = -1;
        Shown shown = Shown::Raw;
    };

    // The longest code at each place, as the game's own reader would take it.
    std::vector<Token> tokens;
    for (std::size_t p = 0; p < bytes.size();) {
        Token token;
        token.at = p;
        token.length = 1;
        for (std::size_t length = std::min(longestCode, bytes.size() - p); length > 0; --length) {
            const auto found = byCode.find(std::string(bytes.begin() + p, bytes.begin() + p + length));
            if (found != byCode.end()) {
                token.entry = found->second;
                token.length = length;
                break;
            }
        }
        if (token.entry >= 0) {
            const Entry& entry = entries[static_cast<std::size_t>(token.entry)];
            if (entry.text.empty()) {
                // A line break without a text is a new line: the first one only.
                token.shown = token.entry == newlineBreak ? Shown::NewLine : Shown::Raw;
            } else if (byText.at(entry.text) == token.entry) {
                token.shown = entry.kind == Kind::Character ? Shown::Text : Shown::TextAndNewLine;
            }
        }
        tokens.push_back(token);
        p += token.length;
    }

    // Each run of text tokens (a line break's or an end's text closes one),
    // checked from its right end: a token stays text only if Encode, seeing
    // the run as it will be written, picks this very entry where it starts,
    // and no <$XX> would be read out of text that starts in it.  Otherwise
    // it is written raw, and the run to its left ends there.
    std::vector<std::uint32_t> cost;
    std::vector<int> choice;
    for (std::size_t first = 0; first < tokens.size();) {
        if (tokens[first].shown != Shown::Text && tokens[first].shown != Shown::TextAndNewLine) {
            ++first;
            continue;
        }
        std::size_t last = first;   // one past the run's last token
        std::string run;
        std::vector<std::size_t> starts;
        while (last < tokens.size() && (tokens[last].shown == Shown::Text || tokens[last].shown == Shown::TextAndNewLine)) {
            starts.push_back(run.size());
            run += entries[static_cast<std::size_t>(tokens[last].entry)].text;
            if (tokens[last++].shown == Shown::TextAndNewLine)
                break;
        }
        cost.assign(run.size() + 1, Unspelt);
        choice.assign(run.size() + 1, -1);
        std::size_t limit = run.size();
        cost[limit] = 0;
        for (std::size_t k = last; k-- > first;) {
            Token& token = tokens[k];
            const std::size_t from = starts[k - first];
            const std::size_t to = from + entries[static_cast<std::size_t>(token.entry)].text.size();
            for (std::size_t j = to; j-- > from;)
                Settle(run, j, limit, cost, choice);
            bool keeps = choice[from] == token.entry;
            for (std::size_t j = from; keeps && j < to; ++j)
                keeps = !IsRawMark(run, j, limit);
            if (!keeps) {
                token.shown = Shown::Raw;
                limit = from;
                cost[limit] = 0;
            }
        }
        first = last;
    }

    std::string out;
    for (const Token& token : tokens) {
        switch (token.shown) {
        case Shown::Raw:
            for (std::size_t i = 0; i < token.length; ++i)
                AppendRaw(out, bytes[token.at + i]);
            break;
        case Shown::Text:
            out += entries[static_cast<std::size_t>(token.entry)].text;
            break;
        case Shown::TextAndNewLine:
            out += entries[static_cast<std::size_t>(token.entry)].text;
            out += '\n';
            break;
        case Shown::NewLine:
            out += '\n';
            break;
        }
    }
    // The text ends in a new line, as a text file does: one that carries
    // nothing (Encode drops the file's last).  After a line break that is
    // a new line, this is a second one.
    if (!tokens.empty() && tokens.back().shown != Shown::TextAndNewLine)
        out += '\n';
    return out;
}

// ---- the table file ---------------------------------------------------------------

CharTableRead ReadCharTable(const std::string& file)
{
    using Problem = CharTableProblem;
    CharTableRead result;
    const std::size_t start = file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    result.fromCp1251 = FirstNotUtf8(file, start) != std::string::npos;

    std::vector<CharTable::Entry> entries;
    std::map<Bytes, int> codeLines;   // code -> the line that gave it
    std::string line, converted;
    int number = 0;
    for (std::size_t from = start; from <= file.size();) {
        std::size_t end = file.find('\n', from);
        if (end == std::string::npos)
            end = file.size();
        line = file.substr(from, end - from);
        from = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto problem = [&](Problem::Kind kind, const std::string& given) {
            Problem p;
            p.kind = kind;
            p.line = number;
            p.given = given;
            result.problems.push_back(p);
        };
        if (result.fromCp1251) {
            if (!FromCp1251(line, converted)) {
                problem(Problem::Kind::NotCp1251, "");
                continue;
            }
            line = converted;
        }
        std::size_t p = 0;
        while (p < line.size() && IsBlank(line[p]))
            ++p;
        if (p == line.size() || line[p] == '#')
            continue;

        CharTable::Entry entry;
        entry.line = number;
        if (line[p] == '*' || line[p] == '/') {
            entry.kind = line[p] == '*' ? CharTable::Kind::LineBreak : CharTable::Kind::End;
            ++p;
        }
        const std::size_t equals = line.find('=', p);
        // The code, without the blanks around it ("* FE = x" is FE).
        std::string code = line.substr(p, equals == std::string::npos ? std::string::npos : equals - p);
        while (!code.empty() && IsBlank(code.back()))
            code.pop_back();
        while (!code.empty() && IsBlank(code.front()))
            code.erase(0, 1);
        const std::string text = equals == std::string::npos ? "" : line.substr(equals + 1);

        if (entry.kind == CharTable::Kind::Character && equals == std::string::npos) {
            problem(Problem::Kind::NoEquals, line.substr(p));
            continue;
        }
        if (code.empty()) {
            problem(Problem::Kind::NoCode, "");
            continue;
        }
        if (std::any_of(code.begin(), code.end(), [](char c) { return HexValue(c) < 0; })) {
            problem(Problem::Kind::NotHex, code);
            continue;
        }
        if (code.size() % 2) {
            problem(Problem::Kind::OddDigits, code);
            continue;
        }
        if (code.size() / 2 > CharTable::MaxCodeBytes) {
            problem(Problem::Kind::CodeTooLong, code);
            continue;
        }
        if (entry.kind == CharTable::Kind::Character && text.empty()) {
            problem(Problem::Kind::NoText, code);
            continue;
        }
        if (text.size() > CharTable::MaxTextBytes) {
            problem(Problem::Kind::TextTooLong, code);
            continue;
        }
        if (HoldsControl(text)) {
            problem(Problem::Kind::ControlCharacter, code);
            continue;
        }
        for (std::size_t i = 0; i < code.size(); i += 2)
            entry.code.push_back(static_cast<std::uint8_t>(HexValue(code[i]) << 4 | HexValue(code[i + 1])));
        if (const auto [given, fresh] = codeLines.emplace(entry.code, number); !fresh) {
            Problem twice;
            twice.kind = Problem::Kind::CodeTwice;
            twice.line = number;
            twice.otherLine = given->second;
            twice.given = code;
            result.problems.push_back(twice);
            continue;
        }
        entry.ownText = !text.empty();
        entry.text = entry.ownText || entry.kind != CharTable::Kind::End ? text : CharTable::EndMark;
        entries.push_back(std::move(entry));
    }
    if (result.problems.empty())
        result.table = CharTableBuilder::Build(std::move(entries));
    return result;
}

// ---- messages -------------------------------------------------------------------

std::string CharTableProblemMessage(const std::string& displayName, const CharTableProblem& problem)
{
    using Kind = CharTableProblem::Kind;
    const std::string code = "«" + problem.given + "»";
    std::string what;
    switch (problem.kind) {
    case Kind::NoEquals:
        what = "нет знака «=»: строка таблицы — это КОД=текст (8C=th), *КОД — перевод строки или /КОД — "
               "конец строки";
        break;
    case Kind::NoCode: what = "не указан код"; break;
    case Kind::NotHex: what = "код " + code + " — не шестнадцатеричное число"; break;
    case Kind::OddDigits: what = "в коде " + code + " нечётное число цифр, а каждый байт — две цифры"; break;
    case Kind::CodeTooLong:
        what = "код " + code + " длиннее " + std::to_string(CharTable::MaxCodeBytes) + " байт";
        break;
    case Kind::NoText: what = "у кода " + code + " нет текста после «=»"; break;
    case Kind::TextTooLong:
        what = "текст кода " + code + " длиннее " + std::to_string(CharTable::MaxTextBytes) + " байт";
        break;
    case Kind::ControlCharacter: what = "в тексте кода " + code + " управляющий символ"; break;
    case Kind::NotCp1251: what = "байт $98 — символ ни в UTF-8, ни в cp1251"; break;
    case Kind::CodeTwice:
        what = "код " + code + " уже задан в строке " + std::to_string(problem.otherLine);
        break;
    }
    return "Таблица «" + displayName + "», строка " + std::to_string(problem.line) + ": " + what + ".";
}

std::string CharTableCp1251Message(const std::string& displayName)
{
    return "Таблица «" + displayName + "» не в UTF-8: она прочитана в кодировке cp1251.";
}

std::string TextProblemMessage(const std::string& displayName, const CharTable::TextProblem& problem)
{
    std::string what;
    if (problem.kind == CharTable::TextProblem::Kind::NotUtf8) {
        what = "байт " + problem.character + " — не UTF-8; сохраните текст в кодировке UTF-8";
    } else {
        const unsigned char c = problem.character.empty() ? 0 : static_cast<unsigned char>(problem.character[0]);
        std::string shown = "символ «" + problem.character + "»";
        if (c == ' ')
            shown = "пробел";
        else if (c < 0x20 || c == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            shown = std::string("управляющий символ U+00") + digits[c >> 4] + digits[c & 15];
        }
        what = shown + " не записать кодами таблицы";
    }
    return "Текст «" + displayName + "», строка " + std::to_string(problem.line) + ", столбец " +
           std::to_string(problem.column) + ": " + what + ".";
}

std::uint32_t Cp1251Character(std::uint8_t c) { return c < 0x80 ? c : Cp1251High[c - 0x80]; }

void AppendUtf8(std::string& out, std::uint32_t code) { AppendUtf8Code(out, code); }
