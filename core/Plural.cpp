// Plural.cpp -- the count's form.

#include "Plural.h"

const char* PluralForm(std::int64_t count, const NounForms& forms)
{
    // The absolute value without overflow at the lowest int64_t: only the
    // last two digits matter.
    std::int64_t lastTwo = count % 100;
    if (lastTwo < 0)
        lastTwo = -lastTwo;
    if (lastTwo >= 11 && lastTwo <= 14)
        return forms.many;
    switch (lastTwo % 10) {
    case 1: return forms.one;
    case 2:
    case 3:
    case 4: return forms.few;
    default: return forms.many;
    }
}

std::string CountOf(std::int64_t count, const NounForms& forms)
{
    return std::to_string(count) + " " + PluralForm(count, forms);
}

namespace {

// Shown in full up to this many; beyond it, the first ones and the last.
constexpr std::size_t ListedInFull = 10;

} // namespace

std::string ShortList(const std::vector<std::string>& items)
{
    std::string text;
    const bool cut = items.size() > ListedInFull;
    const std::size_t head = cut ? ListedInFull - 1 : items.size();
    for (std::size_t i = 0; i < head; ++i)
        text += (i ? ", " : "") + items[i];
    if (cut)
        text += " … " + items.back();
    return text;
}

std::string ShortList(const std::vector<std::int32_t>& numbers)
{
    std::vector<std::string> items;
    items.reserve(numbers.size());
    for (std::int32_t n : numbers)
        items.push_back(std::to_string(n));
    return ShortList(items);
}

std::string CountedList(const std::vector<std::int32_t>& numbers, const NounForms& forms)
{
    return CountOf(static_cast<std::int64_t>(numbers.size()), forms) + ": " + ShortList(numbers);
}

std::string KeepCountsWithNouns(const std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    std::size_t number = std::string::npos;   // where the run of digits before i began, if one did
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A count stands alone: "48 байт", "(у 419 указателей" -- not the
        // tail of an address ("$0B1700 лежит") or of a name ("v2 файл").
        const bool countEnds = c == ' ' && number != std::string::npos &&
                               (number == 0 || text[number - 1] == ' ' || text[number - 1] == '(' ||
                                text[number - 1] == '\n');
        // A Cyrillic letter is two bytes led by 0xD0 or 0xD1.
        const bool nounFollows = i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) == 0xD0 ||
                                                         static_cast<unsigned char>(text[i + 1]) == 0xD1);
        kept += countEnds && nounFollows ? std::string("\xC2\xA0") : std::string(1, c);
        if (c >= '0' && c <= '9') {
            if (number == std::string::npos)
                number = i;
        } else {
            number = std::string::npos;
        }
    }
    return kept;
}
