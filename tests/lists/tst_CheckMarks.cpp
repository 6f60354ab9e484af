#include "lists/CheckMarks.h"

#include <QtTest>

using namespace qelvo;

// Check states of a list of keys 1..5, driven by a short script of commands:
// "+k" check k, "-k" uncheck k, "all", "none", "invert", "keep a b ..." (rows still listed).
class tst_CheckMarks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commands_data();
    void commands();
};

void tst_CheckMarks::commands_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("rows"); // rows in the list after the script
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<int>("marks"); // keys stored: whole-list commands store none

    QTest::newRow("nothing") << QStringList{} << 5 << QList<int>{} << 0;
    QTest::newRow("check twice, one mark") << QStringList{"+2", "+2", "+4"} << 5 << QList<int>{2, 4} << 2;
    QTest::newRow("uncheck an unchecked key") << QStringList{"-3"} << 5 << QList<int>{} << 0;
    QTest::newRow("all is a flag") << QStringList{"+1", "all"} << 5 << QList<int>{1, 2, 3, 4, 5} << 0;
    QTest::newRow("all but one") << QStringList{"all", "-3"} << 5 << QList<int>{1, 2, 4, 5} << 1;
    QTest::newRow("invert keeps the marks") << QStringList{"+1", "+5", "invert"} << 5 << QList<int>{2, 3, 4} << 2;
    QTest::newRow("check after invert") << QStringList{"+1", "invert", "+1"} << 5 << QList<int>{1, 2, 3, 4, 5} << 0;
    QTest::newRow("invert twice") << QStringList{"+2", "invert", "invert"} << 5 << QList<int>{2} << 1;
    QTest::newRow("none clears the flag") << QStringList{"all", "-2", "none", "+4"} << 5 << QList<int>{4} << 1;
    QTest::newRow("rows that left drop their check")
        << QStringList{"+1", "+3", "keep 2 3 4 5"} << 4 << QList<int>{3} << 1;
    // All but 3 of rows 2..5: 3 left, so all 4 remaining rows count as checked.
    QTest::newRow("rows that left drop their exception")
        << QStringList{"all", "-1", "-3", "keep 2 4 5"} << 3 << QList<int>{2, 4, 5} << 0;
}

void tst_CheckMarks::commands()
{
    QFETCH(QStringList, script);
    QFETCH(int, rows);
    QFETCH(QList<int>, checked);
    QFETCH(int, marks);

    CheckMarks m;
    QList<int> listed{1, 2, 3, 4, 5};
    for (const QString &command : std::as_const(script)) {
        if (command == QLatin1String("all")) {
            m.checkAll();
        } else if (command == QLatin1String("none")) {
            m.clear();
        } else if (command == QLatin1String("invert")) {
            m.invert();
        } else if (command.startsWith(QLatin1String("keep"))) {
            listed.clear();
            QSet<QString> present;
            for (const QString &k : command.mid(5).split(QLatin1Char(' '))) {
                listed << k.toInt();
                present << k;
            }
            m.keepOnly(present);
        } else {
            m.set(command.mid(1).toInt(), command.startsWith(QLatin1Char('+')));
        }
    }
    QList<int> got;
    for (int key : std::as_const(listed)) {
        if (m.isChecked(key))
            got << key;
    }
    QCOMPARE(got, checked);
    QCOMPARE(m.checkedCount(rows), checked.size());
    QCOMPARE(m.markCount(), marks);
    QCOMPARE(m.noneChecked(), checked.isEmpty());
    QCOMPARE(m.allChecked(), checked.size() == rows);
    // Keys of another type with the same text are the same row (SQLite gives 3 or "3").
    for (int key : std::as_const(listed))
        QCOMPARE(m.isChecked(QString::number(key)), checked.contains(key));
}

QTEST_APPLESS_MAIN(tst_CheckMarks)
#include "tst_CheckMarks.moc"
