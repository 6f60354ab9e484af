#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace qelvo {

// A date of the Chinese lunar calendar. `month` is 1..12; a leap month carries the
// number of the month it follows and `leap` set.
struct LunarDate
{
    int year;
    int month;
    int day;
    bool leap;
};

// Covers the Gregorian years 1901..2099 from the lunar new year of 1901 on;
// anything else gives nullopt.
std::optional<LunarDate> ToLunar(const QDate &date);

// "癸卯年(兔) 九月初二"; empty when the date is outside the table.
QString LunarDateText(const QDate &date);

// "星期天" .. "星期六"; empty for an invalid date.
QString WeekdayText(const QDate &date);

// Text of the date panel in the main window's status bar:
// "今天是：2023-10-16 星期一 癸卯年(兔) 九月初二".
QString TodayStatusText(const QDate &date);

} // namespace qelvo
