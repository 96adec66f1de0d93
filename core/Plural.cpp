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
