/*
 * Converts Gregorian dates from 1901 to 2099 into lunar dates and formats them, with the weekday,
 * as Chinese status text. Each lunar year is packed into one table word. ToLunar first finds which
 * lunar year a date belongs to by comparing it with that year's new year day. It then walks the
 * month lengths until the remaining day offset fits inside a month. LunarDateText adds the year's
 * stem, branch and animal to the month and day names. TodayStatusText joins all the parts, and any
 * part is empty for an invalid or out-of-range date.
 */
#include "shell/LunarDate.h"

#include <array>
#include <cstdint>

namespace qelvo {

namespace {

constexpr int kFirstYear = 1901;
constexpr int kLastYear = 2099;

// One word per lunar year starting in the Gregorian year 1901 + index:
//   bits 0-4    day of the lunar new year in the Gregorian calendar
//   bits 5-6    its month (1 or 2)
//   bits 7-19   month lengths in order, first month at bit 19; set = 30 days, clear = 29
//   bits 20-23  month after which the leap month comes, 0 = no leap month
constexpr auto kLunarYears = std::to_array<std::uint32_t>({
    0x04AE53, 0x0A5748, 0x5526BD, 0x0D2650, 0x0D9544, 0x46AAB9, 0x056A4D, 0x09AD42, 0x24AEB6, 0x04AE4A, // 1901
    0x6A4DBE, 0x0A4D52, 0x0D2546, 0x5D52BA, 0x0B544E, 0x0D6A43, 0x296D37, 0x095B4B, 0x749BC1, 0x049754, // 1911
    0x0A4B48, 0x5B25BC, 0x06A550, 0x06D445, 0x4ADAB8, 0x02B64D, 0x095742, 0x2497B7, 0x04974A, 0x664B3E, // 1921
    0x0D4A51, 0x0EA546, 0x56D4BA, 0x05AD4E, 0x02B644, 0x393738, 0x092E4B, 0x7C96BF, 0x0C9553, 0x0D4A48, // 1931
    0x6DA53B, 0x0B554F, 0x056A45, 0x4AADB9, 0x025D4D, 0x092D42, 0x2C95B6, 0x0A954A, 0x7B4ABD, 0x06CA51, // 1941
    0x0B5546, 0x555ABB, 0x04DA4E, 0x0A5B43, 0x352BB8, 0x052B4C, 0x8A953F, 0x0E9552, 0x06AA48, 0x6AD53C, // 1951
    0x0AB54F, 0x04B645, 0x4A5739, 0x0A574D, 0x052642, 0x3E9335, 0x0D9549, 0x75AABE, 0x056A51, 0x096D46, // 1961
    0x54AEBB, 0x04AD4F, 0x0A4D43, 0x4D26B7, 0x0D254B, 0x8D52BF, 0x0B5452, 0x0B6A47, 0x696D3C, 0x095B50, // 1971
    0x049B45, 0x4A4BB9, 0x0A4B4D, 0xAB25C2, 0x06A554, 0x06D449, 0x6ADA3D, 0x0AB651, 0x093746, 0x5497BB, // 1981
    0x04974F, 0x064B44, 0x36A537, 0x0EA54A, 0x86B2BF, 0x05AC53, 0x0AB647, 0x5936BC, 0x092E50, 0x0C9645, // 1991
    0x4D4AB8, 0x0D4A4C, 0x0DA541, 0x25AAB6, 0x056A49, 0x7AADBD, 0x025D52, 0x092D47, 0x5C95BA, 0x0A954E, // 2001
    0x0B4A43, 0x4B5537, 0x0AD54A, 0x955ABF, 0x04BA53, 0x0A5B48, 0x652BBC, 0x052B50, 0x0A9345, 0x474AB9, // 2011
    0x06AA4C, 0x0AD541, 0x24DAB6, 0x04B64A, 0x6A573D, 0x0A4E51, 0x0D2646, 0x5E933A, 0x0D534D, 0x05AA43, // 2021
    0x36B537, 0x096D4B, 0xB4AEBF, 0x04AD53, 0x0A4D48, 0x6D25BC, 0x0D254F, 0x0D5244, 0x5DAA38, 0x0B5A4C, // 2031
    0x056D41, 0x24ADB6, 0x049B4A, 0x7A4BBE, 0x0A4B51, 0x0AA546, 0x5B52BA, 0x06D24E, 0x0ADA42, 0x355B37, // 2041
    0x09374B, 0x8497C1, 0x049753, 0x064B48, 0x66A53C, 0x0EA54F, 0x06B244, 0x4AB638, 0x0AAE4C, 0x092E42, // 2051
    0x3C9735, 0x0C9649, 0x7D4ABD, 0x0D4A51, 0x0DA545, 0x55AABA, 0x056A4E, 0x0A6D43, 0x452EB7, 0x052D4B, // 2061
    0x8A95BF, 0x0A9553, 0x0B4A47, 0x6B553B, 0x0AD54F, 0x055A45, 0x4A5D38, 0x0A5B4C, 0x052B42, 0x3A93B6, // 2071
    0x069349, 0x7729BD, 0x06AA51, 0x0AD546, 0x54DABA, 0x04B64E, 0x0A5743, 0x452738, 0x0D264A, 0x8E933E, // 2081
    0x0D5252, 0x0DAA47, 0x66B53B, 0x056D4F, 0x04AE45, 0x4A4EB9, 0x0A4D4C, 0x0D1541, 0x2D92B5, // 2091
});
// Adding a year means changing both kLastYear and the table, or the build fails.
static_assert(kLunarYears.size() == kLastYear - kFirstYear + 1);

// There is no range check; the caller must pass 1901 to 2099, which ToLunar ensures before it
// calls this.
std::uint32_t yearWord(int year)
{
    return kLunarYears[static_cast<std::size_t>(year - kFirstYear)];
}

// The month and day are placed in the same Gregorian year, so the table can only express a new
// year day in that year's January or February.
QDate newYearDay(int year)
{
    const std::uint32_t w = yearWord(year);
    return QDate(year, int((w >> 5) & 0x3), int(w & 0x1F));
}

// Expects a day from 1 to 30. The values 10, 20 and 30 are handled first because day % 10 - 1
// would be -1 for them. For example, 15 gives 十 followed by the fifth digit, and 23 gives 廿
// followed by the third.
QString dayName(int day)
{
    static const QString digits = QStringLiteral("一二三四五六七八九十");
    if (day == 10)
        return QStringLiteral("初十");
    if (day == 20)
        return QStringLiteral("二十");
    if (day == 30)
        return QStringLiteral("三十");
    const QString unit = digits.at(day % 10 - 1);
    switch (day / 10) {
    case 0: return QStringLiteral("初") + unit;
    case 1: return QStringLiteral("十") + unit;
    default: return QStringLiteral("廿") + unit;
    }
}

} // namespace

std::optional<LunarDate> ToLunar(const QDate &date)
{
    if (!date.isValid() || date.year() < kFirstYear || date.year() > kLastYear)
        return std::nullopt;

    int year = date.year();
    // A date in 1901 before that year's new year would need a word for 1900, so it yields nothing.
    if (date < newYearDay(year)) {
        // Still in the lunar year that began in the previous Gregorian year.
        if (--year < kFirstYear)
            return std::nullopt;
    }

    const std::uint32_t w = yearWord(year);
    const int leapAfter = int((w >> 20) & 0xF);
    // A leap year reads 13 lengths, from bit 19 down to bit 7.
    const int monthCount = leapAfter ? 13 : 12;
    // Zero on the new year day itself, and never negative because the year was stepped back when
    // the date came before it.
    qint64 offset = newYearDay(year).daysTo(date);

    for (int i = 0; i < monthCount; ++i) {
        const int length = ((w >> (19 - i)) & 1) ? 30 : 29;
        // The remaining offset fits in this month, and offset 0 is day 1.
        if (offset < length) {
            LunarDate result{year, i + 1, int(offset) + 1, false};
            // With leapAfter 4, index 3 is month 4, index 4 is leap month 4, and index 5 is month
            // 5.
            if (leapAfter && i >= leapAfter) {
                // Months after the leap month shift down by one; the leap month
                // itself repeats the number of the month before it.
                result.month = i;
                result.leap = (i == leapAfter);
            }
            return result;
        }
        offset -= length;
    }
    // Reached only when the offset runs past the total length of every month in the year.
    return std::nullopt;
}

QString LunarDateText(const QDate &date)
{
    const std::optional<LunarDate> lunar = ToLunar(date);
    // Invalid or out-of-range dates give an empty string.
    if (!lunar)
        return {};

    static const QString stems = QStringLiteral("甲乙丙丁戊己庚辛壬癸");
    static const QString branches = QStringLiteral("子丑寅卯辰巳午未申酉戌亥");
    static const QString animals = QStringLiteral("鼠牛虎兔龙蛇马羊猴鸡狗猪");
    static const QStringList months
        = {QStringLiteral("正"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
           QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("七"), QStringLiteral("八"),
           QStringLiteral("九"), QStringLiteral("十"), QStringLiteral("冬"), QStringLiteral("腊")};

    // For 1984, cycle is 1980; both 1980 % 10 and 1980 % 12 are 0, which picks the first character
    // of stems, branches and animals. Years are at least 1900, so the modulo is never negative.
    const int cycle = lunar->year - 4;
    QString text;
    text += stems.at(cycle % 10);
    text += branches.at(cycle % 12);
    text += QStringLiteral("年(");
    text += animals.at(cycle % 12);
    text += QStringLiteral(") ");
    if (lunar->leap)
        text += QStringLiteral("闰");
    // The leap flag only adds the prefix, and the month number still picks from the same twelve
    // names.
    text += months.at(lunar->month - 1);
    text += QStringLiteral("月");
    text += dayName(lunar->day);
    return text;
}

QString WeekdayText(const QDate &date)
{
    if (!date.isValid())
        return {};
    // The list starts on Sunday to match the modulo below.
    static const QStringList names
        = {QStringLiteral("星期天"), QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
           QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六")};
    return names.at(date.dayOfWeek() % 7); // Qt counts Monday = 1 .. Sunday = 7
}

QString TodayStatusText(const QDate &date)
{
    // For an invalid date, every part after the prefix is empty, leaving only the prefix and two
    // spaces.
    return QStringLiteral("今天是：") + date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
        + WeekdayText(date) + QLatin1Char(' ') + LunarDateText(date);
}

} // namespace qelvo
