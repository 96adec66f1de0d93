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
