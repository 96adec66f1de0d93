// CharTable.h -- a game's text encoding, read from a character table file,
// and the two directions through it: a block's bytes dumped as text a
// translator edits, and the edited text turned back into bytes.
//
// The table file, one entry a line:
//
//   8C=th          the byte 8C stands for "th"
//   1502=Петя      the bytes 15 02, in this order, stand for "Петя"
//   *FE            FE is a line break (the dump starts a new line there)
//   *FE=<br>       ... written as "<br>" before the new line
//   /FF            FF ends a string: dumped as "<END>" and a new line
//   /FF=[конец]    ... written as "[конец]" before the new line
//   # a comment    lines starting with "#" are notes, as are blank lines
//
// A code is an even number of hexadecimal digits, the bytes in the order
// the game holds them; blanks before and after it are ignored.  The text
// is everything after the FIRST "=" up to the end of the line, exactly: a
// later "=" is text ("3D==" is the equals sign), and so are blanks ("20= "
// is the space; a blank typed after a text by mistake is part of it too).
// A CR before the line feed is no text (files saved with CRLF read the same).
// The file is UTF-8, a BOM allowed; a file that is not valid UTF-8 is read as
// cp1251 (CharTableRead::fromCp1251 tells the caller to say so).  A code
// given twice is an error naming both lines; one text for several codes is
// allowed -- the first line's code is the one written for it, and the dump
// shows the others as raw bytes so that none is changed by a round trip.
//
// The text a translator edits (Dump, then Encode): each code as its text;
// a byte no code begins as <$XX>; a line break as its text and a new line;
// an end as its text (<END> when it has none) and a new line.  Reading it
// back, a new line written after a line break or an end, and one ending
// the file, carry no bytes; any other new line is the table's first line
// break without a text (the line the translator starts with Enter) or,
// in a table without one, carries no bytes either.  <$XX> is the byte XX.
// Everything else is spelt with the table by the SHORTEST sequence of
// bytes: with entries of several characters a greedy longest match can take
// more room than the game has ("the" as t+he where th+e and "the" exist).
//
// The trap of the round trip: a text can often be spelt in more than one
// way, and the shortest spelling need not be the bytes the block held --
// "ab" dumped from a b may come back as the code for "ab".  So the dump
// checks each piece of text against the very choice Encode would make and
// writes a byte raw where it would be read back otherwise; likewise a text
// that would read as <$XX>.  Dump followed by Encode always gives the
// block's bytes back, whatever the table.
//
// Standard library only.  What a table file or a text may make this
// allocate is bounded: codes of at most MaxCodeBytes, texts of at most
// MaxTextBytes (the callers bound the files themselves).

#ifndef TAVOLSK_CHAR_TABLE_H
#define TAVOLSK_CHAR_TABLE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CharTable {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The longest code and the longest text an entry may have.  Bounding
    // the text bounds the dump of a 65535-byte block at about 4 MiB.
    static constexpr std::size_t MaxCodeBytes = 8;
    static constexpr std::size_t MaxTextBytes = 64;

    // What a text-less end is dumped as.
    static constexpr const char* EndMark = "<END>";

    enum class Kind { Character, LineBreak, End };
    struct Entry {
        Bytes code;
        std::string text;        // as the dump writes it: EndMark for an end without one; "" for a break without
        Kind kind = Kind::Character;
        bool ownText = false;    // the file gave a text
        int line = 0;            // in the table file, from 1
    };

    const std::vector<Entry>& Entries() const { return entries; }

    // The bytes as text (UTF-8).  Encode(Dump(b)) gives b back.
    std::string Dump(const Bytes& bytes) const;

    // Where a text cannot be read back into bytes.
    struct TextProblem {
        enum class Kind {
            NotSpelt,   // `character` is in no entry's text at this place
            NotUtf8,    // the text is not UTF-8 here (`character` holds the byte as $XX)
        };
        Kind kind = Kind::NotSpelt;
        std::size_t line = 0;      // from 1
        std::size_t column = 0;    // in characters, from 1
        std::size_t offset = 0;    // in bytes of the text given (a BOM counted)
        std::string character;     // the character as UTF-8
    };
    struct Encoded {
        std::optional<TextProblem> problem;   // set: nothing was encoded, `bytes` is empty
        Bytes bytes;
    };

    // The text (UTF-8, a BOM allowed; CRLF or LF) as bytes.
    Encoded Encode(const std::string& text) const;

private:
    friend struct CharTableBuilder;

    struct Match {
        int entry;          // index into entries
        std::size_t end;    // where its text ends in the run
    };
    // The cheapest spelling of run[from, limit) at position `at`, knowing
    // the costs of the positions after it: fills cost[at] and choice[at].
    void Settle(const std::string& run, std::size_t at, std::size_t limit, std::vector<std::uint32_t>& cost,
                std::vector<int>& choice) const;
    // The bytes of run (the text between two new lines or raw bytes), or
    // the furthest place it can be spelt up to.
    bool EncodeRun(const std::string& run, Bytes& out, Kind& last, std::size_t& stuck) const;

    std::vector<Entry> entries;
    std::unordered_map<std::string, int> byCode;   // code bytes -> entry
    std::unordered_map<std::string, int> byText;   // text -> the entry written for it (the first)
    // For each first byte of a text, the lengths the texts starting with
    // it have, longest first: what Settle tries at a position.
    std::vector<std::vector<std::uint8_t>> textLengths = std::vector<std::vector<std::uint8_t>>(256);
    std::size_t longestCode = 0;
    int newlineBreak = -1;   // the first line break without a text: a new line in the text
};

// What is wrong on one line of a table file.
struct CharTableProblem {
    enum class Kind {
        NoEquals,         // a character's line without "=": "8C" alone
        NoCode,           // nothing before "=" (or after "*" or "/")
        NotHex,           // the code holds something other than hexadecimal digits
        OddDigits,        // an odd number of digits: half a byte
        CodeTooLong,      // more than MaxCodeBytes bytes
        NoText,           // "8C=": a character must have a text
        TextTooLong,      // more than MaxTextBytes bytes
        ControlCharacter, // a control character (a tab aside) or a BOM inside the text
        NotCp1251,        // a byte cp1251 has no character for (the file read as cp1251)
        CodeTwice,        // the code was given before, on `otherLine`
    };
    Kind kind = Kind::NoEquals;
    int line = 0;
    int otherLine = 0;    // CodeTwice
    std::string given;    // the code or the text as written, for the message
};

struct CharTableRead {
    std::optional<CharTable> table;            // set when there is no problem
    std::vector<CharTableProblem> problems;    // every line that is wrong, in order
    bool fromCp1251 = false;                   // the file was not UTF-8 and was read as cp1251
};

// Reads a table file's bytes.
CharTableRead ReadCharTable(const std::string& file);

// The user's words for a problem: "Таблица «game.tbl», строка 7: ...".
std::string CharTableProblemMessage(const std::string& displayName, const CharTableProblem& problem);
// "Таблица «game.tbl» не в UTF-8: она прочитана как cp1251."
std::string CharTableCp1251Message(const std::string& displayName);

// cp1251, the code page Russian game texts and table files are often in:
// byte c as its Unicode character, 0 for 0x98, the one byte without one;
// and a character appended to out as UTF-8.
std::uint32_t Cp1251Character(std::uint8_t c);
void AppendUtf8(std::string& out, std::uint32_t code);
// "Текст «071.txt», строка 3, столбец 14: символа «ж» нет в таблице."
std::string TextProblemMessage(const std::string& displayName, const CharTable::TextProblem& problem);

#endif
