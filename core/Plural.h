// Plural.h -- a count and its noun in the right Russian form.
//
// Russian picks one of three forms by the count's last two digits:
// 1, 21, 101 байт ("one"); 2-4, 22-24 байта ("few"); 0, 5-20, 25-30,
// 11-14, 111-114 байт ("many").  The teens are the trap: 11 to 14 take the
// "many" form although they end in 1 to 4.

#ifndef TAVOLSK_PLURAL_H
#define TAVOLSK_PLURAL_H

#include <cstdint>
#include <string>
#include <vector>

// The three forms of a noun: for 1, for 2 and for 5 ("блок", "блока", "блоков").
struct NounForms {
    const char* one;
    const char* few;
    const char* many;
};

// The nouns the program counts.
namespace nouns {
constexpr NounForms Bytes{"байт", "байта", "байт"};
constexpr NounForms Blocks{"блок", "блока", "блоков"};
constexpr NounForms Files{"файл", "файла", "файлов"};
constexpr NounForms Pointers{"указатель", "указателя", "указателей"};
// After "не хватает", "меньше" and other words that take the genitive:
// 1 байта, 2 байт, 5 байт, 21 байта.
constexpr NounForms BytesGenitive{"байта", "байт", "байт"};
// After "у": у 1 указателя, у 2 указателей, у 21 указателя.
constexpr NounForms PointersGenitive{"указателя", "указателей", "указателей"};
} // namespace nouns

// The form of `forms` that goes with count; a negative count takes the
// form of its absolute value ("-3 байта").
const char* PluralForm(std::int64_t count, const NounForms& forms);

// The count and the noun: "1 байт", "22 байта", "11 блоков".
std::string CountOf(std::int64_t count, const NounForms& forms);

// A list a person can read: every item up to ten of them; beyond that the
// first nine, " … " and the last, so that a shared block of 426 entries
// does not print 426 numbers: "0, 4, 9, 12, 15, 20, 22, 30, 31 … 427".
std::string ShortList(const std::vector<std::string>& items);
std::string ShortList(const std::vector<std::int32_t>& numbers);

// A text for a window that may wrap it: the space between a number and the
// word after it ("48 байт", "3 блока") made a no-break space, so that no
// line ends on a bare number.  Other spaces stay.
std::string KeepCountsWithNouns(const std::string& text);

// The count and the short list: "3 указателя: 71, 72, 73".  With the count
// in front, a shortened list still says how many there are.
std::string CountedList(const std::vector<std::int32_t>& numbers, const NounForms& forms);

#endif
