/*
 * Checks the conversion from Gregorian dates to Chinese lunar dates. ToLunar gives the lunar year,
 * month, day and leap flag. LunarDateText formats these with the year's cyclic name and animal,
 * WeekdayText names the day of the week, and TodayStatusText joins the ISO date, the weekday and
 * the lunar text. The supported range is 1901-02-19 to 2099-12-31; outside it, and for an invalid
 * date, ToLunar gives no value and the lunar text is empty. Beside spot checks at new years, leap
 * months and day-name forms, one test walks every day of the range and checks that it follows the
 * day before.
 */
#include "shell/LunarDate.h"

#include <QtTest>

using namespace qelvo;

// Expected lunar dates were taken from ICU's Chinese calendar, not from the table.
class TestLunarDate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lunarText_data();
    void lunarText();
    void toLunarFields_data();
    void toLunarFields();
    void outsideTableGivesNothing_data();
    void outsideTableGivesNothing();
    void everyDayFollowsThePreviousOne();
    void weekdayText_data();
    void weekdayText();
    void todayStatusText_data();
    void todayStatusText();
};

void TestLunarDate::lunarText_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ordinary day") << QDate(2023, 10, 16) << QStringLiteral("癸卯年(兔) 九月初二");

    // New year in February: the day before still belongs to the old year and its animal.
    QTest::newRow("eve of 2024") << QDate(2024, 2, 9) << QStringLiteral("癸卯年(兔) 腊月三十");
    // The cyclic name and animal change on the first day of the first lunar month, not on 1
    // January, so 2024-02-09 still shows the old year.
    QTest::newRow("new year 2024") << QDate(2024, 2, 10) << QStringLiteral("甲辰年(龙) 正月初一");
    // New year in January.
    QTest::newRow("eve of 2023") << QDate(2023, 1, 21) << QStringLiteral("壬寅年(虎) 腊月三十");
    QTest::newRow("new year 2023") << QDate(2023, 1, 22) << QStringLiteral("癸卯年(兔) 正月初一");
    // 2024-12-30 and 2024-12-31 both fall in lunar year 2024, on either side of a month boundary:
    // the eleventh month ends on day 30 and the twelfth starts the next day.
    QTest::newRow("twelfth month in December") << QDate(2024, 12, 31) << QStringLiteral("甲辰年(龙) 腊月初一");
    QTest::newRow("eleventh month") << QDate(2024, 12, 30) << QStringLiteral("甲辰年(龙) 冬月三十");

    // 2023: leap month after the second month; the months after it keep their names.
    QTest::newRow("2023 last day of 2nd") << QDate(2023, 3, 21) << QStringLiteral("癸卯年(兔) 二月三十");
    // A leap month takes the number of the month it follows and puts 闰 before the name; it can
    // have 29 days, as the next row shows.
    QTest::newRow("2023 first of leap 2nd") << QDate(2023, 3, 22) << QStringLiteral("癸卯年(兔) 闰二月初一");
    QTest::newRow("2023 last of leap 2nd") << QDate(2023, 4, 19) << QStringLiteral("癸卯年(兔) 闰二月廿九");
    QTest::newRow("2023 first of 3rd") << QDate(2023, 4, 20) << QStringLiteral("癸卯年(兔) 三月初一");
    // Months after a leap month keep their usual names, so the tenth month is not shifted by the
    // extra month.
    QTest::newRow("2023 after the leap") << QDate(2023, 11, 13) << QStringLiteral("癸卯年(兔) 十月初一");
    // 2020: leap month after the fourth.
    QTest::newRow("2020 last of 4th") << QDate(2020, 5, 22) << QStringLiteral("庚子年(鼠) 四月三十");
    QTest::newRow("2020 first of leap 4th") << QDate(2020, 5, 23) << QStringLiteral("庚子年(鼠) 闰四月初一");
    QTest::newRow("2020 first of 5th") << QDate(2020, 6, 21) << QStringLiteral("庚子年(鼠) 五月初一");
    // 2033: leap eleventh month, the last leap slot before the twelfth month.
    QTest::newRow("2033 leap 11th") << QDate(2033, 12, 22) << QStringLiteral("癸丑年(牛) 闰冬月初一");
    QTest::newRow("2033 12th after leap 11th") << QDate(2034, 1, 20) << QStringLiteral("癸丑年(牛) 腊月初一");
    QTest::newRow("2025 fourth month starts 04-28") << QDate(2025, 4, 28) << QStringLiteral("乙巳年(蛇) 四月初一");
    QTest::newRow("2025 third month ends 04-27") << QDate(2025, 4, 27) << QStringLiteral("乙巳年(蛇) 三月三十");

    // Day names.
    QTest::newRow("day 10") << QDate(2023, 10, 24) << QStringLiteral("癸卯年(兔) 九月初十");
    QTest::newRow("day 11") << QDate(2023, 10, 25) << QStringLiteral("癸卯年(兔) 九月十一");
    QTest::newRow("day 19") << QDate(2023, 11, 2) << QStringLiteral("癸卯年(兔) 九月十九");
    QTest::newRow("day 20") << QDate(2023, 11, 3) << QStringLiteral("癸卯年(兔) 九月二十");
    QTest::newRow("day 21") << QDate(2023, 11, 4) << QStringLiteral("癸卯年(兔) 九月廿一");
    QTest::newRow("day 29") << QDate(2023, 11, 12) << QStringLiteral("癸卯年(兔) 九月廿九");

    // Ends of the table.
    QTest::newRow("first day") << QDate(1901, 2, 19) << QStringLiteral("辛丑年(牛) 正月初一");
    QTest::newRow("second day") << QDate(1901, 2, 20) << QStringLiteral("辛丑年(牛) 正月初二");
    QTest::newRow("last day") << QDate(2099, 12, 31) << QStringLiteral("己未年(羊) 冬月二十");
}

void TestLunarDate::lunarText()
{
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(LunarDateText(date), expected);
}

void TestLunarDate::toLunarFields_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("leap");

    // Before the lunar new year the year field is one less than the Gregorian year, e.g.
    // 2024-02-09 gives 2023/12/30.
    QTest::newRow("before new year") << QDate(2024, 2, 9) << 2023 << 12 << 30 << false;
    QTest::newRow("new year") << QDate(2024, 2, 10) << 2024 << 1 << 1 << false;
    // The leap fourth month of 2020 starts on 2020-05-23, so 2020-06-20, 28 days later, is its day
    // 29 with leap set.
    QTest::newRow("leap month") << QDate(2020, 6, 20) << 2020 << 4 << 29 << true;
    QTest::newRow("after leap month") << QDate(2020, 6, 21) << 2020 << 5 << 1 << false;
    // Late January can still be in the old lunar year: 2025-01-28 is 2024/12/29.
    QTest::newRow("January of the next year") << QDate(2025, 1, 28) << 2024 << 12 << 29 << false;
    QTest::newRow("leap 6th of 2025") << QDate(2025, 8, 22) << 2025 << 6 << 29 << true;
}

void TestLunarDate::toLunarFields()
{
    QFETCH(QDate, date);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(bool, leap);

    const std::optional<LunarDate> lunar = ToLunar(date);
    QVERIFY(lunar.has_value());
    QCOMPARE(lunar->year, year);
    QCOMPARE(lunar->month, month);
    QCOMPARE(lunar->day, day);
    QCOMPARE(lunar->leap, leap);
}

void TestLunarDate::outsideTableGivesNothing_data()
{
    QTest::addColumn<QDate>("date");
    // One day before the first supported date, so the bound is exact.
    QTest::newRow("day before the first new year") << QDate(1901, 2, 18);
    QTest::newRow("start of 1901") << QDate(1901, 1, 1);
    QTest::newRow("1900") << QDate(1900, 6, 1);
    QTest::newRow("day after the last") << QDate(2100, 1, 1);
    QTest::newRow("far future") << QDate(2200, 6, 1);
    // A default-constructed QDate is invalid and must also give no lunar value.
    QTest::newRow("invalid") << QDate();
}

void TestLunarDate::outsideTableGivesNothing()
{
    QFETCH(QDate, date);
    QVERIFY(!ToLunar(date).has_value());
    QCOMPARE(LunarDateText(date), QString());
}

// Walks the whole range: each day is the next day of the same month or the first day
// of the next month, months have 29 or 30 days, a leap month repeats the month before
// it, and the year changes only on the first day of the first month.
void TestLunarDate::everyDayFollowsThePreviousOne()
{
    const QDate first(1901, 2, 19);
    const QDate last(2099, 12, 31);
    // The walk starts on the first supported day, so that day is checked on its own, as 1901/1/1.
    std::optional<LunarDate> prev = ToLunar(first);
    QVERIFY(prev.has_value());
    QCOMPARE(prev->year, 1901);
    QCOMPARE(prev->month, 1);
    QCOMPARE(prev->day, 1);
    // Starts at 1 because the first day is already a new year's day and the loop begins the day
    // after.
    int newYears = 1;
    int leapMonths = 0;

    for (QDate d = first.addDays(1); d <= last; d = d.addDays(1)) {
        const std::optional<LunarDate> cur = ToLunar(d);
        // QVERIFY2 returns on failure, so cur is never read without a value below.
        QVERIFY2(cur.has_value(), qPrintable(d.toString(Qt::ISODate)));
        const QString where = d.toString(Qt::ISODate);
        if (cur->day != 1) {
            // Within a month every field carries over and only the day grows by one.
            QVERIFY2(cur->year == prev->year && cur->month == prev->month && cur->leap == prev->leap
                         && cur->day == prev->day + 1,
                     qPrintable(where));
        } else {
            // Any day 1 closes the previous month, which must have ended on day 29 or 30.
            QVERIFY2(prev->day == 29 || prev->day == 30, qPrintable(where));
            if (cur->leap) {
                ++leapMonths;
                // A leap month repeats the number and year of the month before it, and that month
                // must not itself be a leap month, so two leap months never run in a row.
                QVERIFY2(cur->year == prev->year && cur->month == prev->month && !prev->leap, qPrintable(where));
            } else if (cur->month == 1) {
                ++newYears;
                // A new year may start only after a twelfth month and raises the year by exactly
                // one.
                QVERIFY2(cur->year == prev->year + 1 && prev->month == 12, qPrintable(where));
            } else {
                // An ordinary month follows the previous number; after the leap fourth month
                // prev->month is still 4, so 5 follows.
                QVERIFY2(cur->year == prev->year && cur->month == prev->month + 1, qPrintable(where));
            }
        }
        prev = cur;
    }
    // Each year from 1901 to 2099 must start exactly once: 199 new years.
    QCOMPARE(newYears, 2099 - 1901 + 1);
    // 1901..2099 hold 73 leap months.
    QCOMPARE(leapMonths, 73);
}

void TestLunarDate::weekdayText_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Sunday") << QDate(2023, 10, 15) << QStringLiteral("星期天");
    QTest::newRow("Monday") << QDate(2023, 10, 16) << QStringLiteral("星期一");
    QTest::newRow("Tuesday") << QDate(2023, 10, 17) << QStringLiteral("星期二");
    QTest::newRow("Wednesday") << QDate(2023, 10, 18) << QStringLiteral("星期三");
    QTest::newRow("Thursday") << QDate(2023, 10, 19) << QStringLiteral("星期四");
    QTest::newRow("Friday") << QDate(2023, 10, 20) << QStringLiteral("星期五");
    QTest::newRow("Saturday") << QDate(2023, 10, 21) << QStringLiteral("星期六");
    // An invalid date gives an empty weekday text.
    QTest::newRow("invalid") << QDate() << QString();
}

void TestLunarDate::weekdayText()
{
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(WeekdayText(date), expected);
}

void TestLunarDate::todayStatusText_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in range") << QDate(2023, 10, 16) << QStringLiteral("今天是：2023-10-16 星期一 癸卯年(兔) 九月初二");
    QTest::newRow("single-digit month and day")
        << QDate(2024, 2, 4) << QStringLiteral("今天是：2024-02-04 星期天 癸卯年(兔) 腊月廿五");
    // Outside the table only the lunar part is missing.
    QTest::newRow("no lunar date") << QDate(2100, 1, 1) << QStringLiteral("今天是：2100-01-01 星期五 ");
}

void TestLunarDate::todayStatusText()
{
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(TodayStatusText(date), expected);
}

QTEST_GUILESS_MAIN(TestLunarDate)
#include "tst_LunarDate.moc"
