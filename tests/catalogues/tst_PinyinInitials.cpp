/*
 * Checks PinyinInitials, which turns text into a short code: one letter for each Chinese character
 * it can place in the GB2312 levels, with ASCII and unplaced characters kept as typed, and a byte
 * limit. Each `_data` slot fills rows of input text and expected code. The matching slot fetches
 * one row and compares `PinyinInitials(text)` with it. The last test calls the function repeatedly
 * in different orders and on a second thread, and expects the same codes each time.
 */
#include "codes/PinyinInitials.h"

#include <QtTest>

#include <algorithm>
#include <memory>

using namespace qelvo;

class TestPinyinInitials : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initials_data();
    void initials();
    void keepsTextOutsideGb2312_data();
    void keepsTextOutsideGb2312();
    void cutAtLimit_data();
    void cutAtLimit();
    void sameCodeAfterAnyTextOnAnyThread();
};

namespace {

// Builds the long inputs for the limit rows: `n` copies of `s` as one QString.
QString repeated(const char *s, int n)
{
    return QString(s).repeated(n);
}

// Needed for characters a narrow literal cannot carry, such as NUL, DEL, control codes or a lone
// surrogate. `QString("A\0B")` would stop at the NUL, so the character is added as a QChar between
// two ordinary strings.
QString withChar(const QString &before, char16_t c, const QString &after)
{
    return before + QChar(c) + after;
}

} // namespace

void TestPinyinInitials::initials_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("single level-1") << QString("啊") << QString("A");
    QTest::newRow("two characters") << QString("中国") << QString("ZG");
    QTest::newRow("letter digit character") << QString("A1号") << QString("A1H");

    // Words of the trade.
    QTest::newRow("standard room") << QString("标准间") << QString("BZJ");
    QTest::newRow("double bed room") << QString("大床房") << QString("DCF");
    QTest::newRow("deluxe suite") << QString("豪华套房") << QString("HHTF");
    QTest::newRow("single room") << QString("单人间") << QString("DRJ");
    QTest::newRow("business suite") << QString("商务套房") << QString("SWTF");
    QTest::newRow("hourly room") << QString("钟点房") << QString("ZDF");
    QTest::newRow("deposit") << QString("押金") << QString("YJ");
    QTest::newRow("wechat") << QString("微信") << QString("WX");
    QTest::newRow("alipay") << QString("支付宝") << QString("ZFB");
    QTest::newRow("lodging fee") << QString("住宿费") << QString("ZSF");

    // ASCII passes through as typed, case included.
    QTest::newRow("mixed case kept") << QString("VIP豪华房a") << QString("VIPHHFa");
    QTest::newRow("digits and punctuation") << QString("abc标准间-2号!") << QString("abcBZJ-2H!");
    QTest::newRow("spaces and tab") << QString("Room 1\t南楼") << QString("Room 1\tNL");
    // DEL and the control byte are expected back unchanged, in the same places.
    QTest::newRow("control and DEL bytes") << withChar("x", 0x7F, "y\x01z") << withChar("x", 0x7F, "y\x01z");
    // NUL is the one ASCII value the code drops: "A", NUL, "B" gives "AB".
    QTest::newRow("NUL carries nothing") << withChar("A", 0, "B") << QString("AB");

    // Level 1: the first character of each letter, and the one just before it.
    QTest::newRow("first A") << QString("啊") << QString("A");
    QTest::newRow("last A") << QString("澳") << QString("A");
    QTest::newRow("first B") << QString("芭") << QString("B");
    QTest::newRow("last B") << QString("怖") << QString("B");
    QTest::newRow("first C") << QString("擦") << QString("C");
    QTest::newRow("last H") << QString("祸") << QString("H");
    QTest::newRow("first J") << QString("击") << QString("J");
    QTest::newRow("last N") << QString("诺") << QString("N");
    // Both characters are expected to give O.
    QTest::newRow("O is a single-syllable range") << QString("哦沤") << QString("OO");
    QTest::newRow("first P") << QString("啪") << QString("P");
    QTest::newRow("last S") << QString("所") << QString("S");
    QTest::newRow("first T") << QString("塌") << QString("T");
    QTest::newRow("last Y") << QString("孕") << QString("Y");
    QTest::newRow("first Z") << QString("匝") << QString("Z");
    QTest::newRow("last level-1") << QString("座") << QString("Z");
    // The 23 characters give 23 letters. I, U and V never begin a syllable, so the expected code
    // skips them.
    QTest::newRow("every letter's first")
        << QString("啊芭擦搭蛾发噶哈击喀垃妈拿哦啪期然撒塌挖昔压匝") << QString("ABCDEFGHJKLMNOPQRSTWXYZ");

    // Level 2: looked up per character.
    QTest::newRow("first level-2 cells") << QString("亍丌兀丐廿卅") << QString("CJWGNS");
    QTest::newRow("last level-2") << QString("齄") << QString("Z");
    QTest::newRow("level-2 in names") << QString("鑫源宾馆") << QString("XYBG");
    QTest::newRow("level-2 across rows") << QString("麒麟琪璐晟淼焱昊岚婷") << QString("QLQLSMYHLT");
    // Level-2 radicals with no initial give '[' each, rather than being dropped or kept as typed.
    QTest::newRow("radical without initial") << QString("氵丨扌") << QString("[[[");
    QTest::newRow("radical among letters") << QString("A艹B") << QString("A[B");

    // Symbols in the first rows stay as themselves.
    QTest::newRow("full-width bracket") << QString("（") << QString("（");
    // Full-width brackets stay in place while the characters between them are coded, so "房费（元）"
    // gives "FF（Y）".
    QTest::newRow("symbols around characters") << QString("房费（元）") << QString("FF（Y）");
    QTest::newRow("full-width letters and digits") << QString("ＡＢＣ１２") << QString("ＡＢＣ１２");
    QTest::newRow("ideographic punctuation") << QString("单间、双间。") << QString("DJ、SJ。");
    QTest::newRow("circled digit and yen") << QString("①号￥") << QString("①H￥");
}

void TestPinyinInitials::initials()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    // Every row of `initials_data` runs through this one comparison.
    QCOMPARE(PinyinInitials(text), code);
}

void TestPinyinInitials::keepsTextOutsideGb2312_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");

    // Code page 936 beyond GB2312: lead bytes below 0xA1 give no row-cell number in either range.
    QTest::newRow("extension character") << QString("丂") << QString("丂");
    // Only the simplified character is coded. The traditional one falls outside GB2312 and is
    // kept.
    QTest::newRow("traditional beside simplified") << QString("中國") << QString("Z國");
    QTest::newRow("extension symbol") << QString("〇号") << QString("〇H");
    // Trail bytes below 0xA1 wrap round in the row-cell arithmetic and land in the letter ranges.
    QTest::newRow("wrapped trail byte, level-1 range") << QString("說") << QString("Z");
    QTest::newRow("wrapped trail byte, level-2 range") << QString("祎") << QString("F");
    // The euro sign is one byte in code page 936; it must not swallow the next character's lead byte.
    QTest::newRow("euro sign before a character") << QString("€啊") << QString("€A");
    // The byte after the euro sign is ASCII "5" and stays "5", then 间 still gives J.
    QTest::newRow("euro sign before ASCII") << QString("€5间") << QString("€5J");

    // Not in code page 936 at all: kept as they are, the rest still coded.
    QTest::newRow("emoji") << QString("😀标准间") << QString("😀BZJ");
    QTest::newRow("emoji between letters") << QString("A😀B") << QString("A😀B");
    QTest::newRow("extension B") << QString("𠀀大床房") << QString("𠀀DCF");
    QTest::newRow("hangul") << QString("한국房") << QString("한국F");
    // A lone high surrogate is kept as it is, and the characters on both sides of it are still
    // coded.
    QTest::newRow("lone surrogate") << withChar("啊", 0xD800, "中") << withChar("A", 0xD800, "Z");
}

void TestPinyinInitials::keepsTextOutsideGb2312()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    // Same comparison as `initials`, on the rows of `keepsTextOutsideGb2312_data`.
    QCOMPARE(PinyinInitials(text), code);
}

void TestPinyinInitials::cutAtLimit_data()
{
    // The code holds at most 255 bytes of code page 936; a character that no longer fits whole ends it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");

    QTest::newRow("ASCII under the limit") << repeated("a", 254) << repeated("a", 254);
    QTest::newRow("ASCII at the limit") << repeated("a", 255) << repeated("a", 255);
    QTest::newRow("ASCII over the limit") << repeated("a", 300) << repeated("a", 255);
    // Each coded character adds one byte, so 300 characters are cut to 255 letters.
    QTest::newRow("characters give one byte each") << repeated("啊", 300) << repeated("A", 255);
    // 253 ASCII bytes plus the two-byte "（" make exactly 255, so "（" fits and only "b" is dropped.
    QTest::newRow("double-byte symbol fills the last two bytes")
        << repeated("a", 253) + "（b" << repeated("a", 253) + "（";
    // 254 + 2 would be 256, so "（" is left out whole rather than split.
    QTest::newRow("double-byte symbol is not split") << repeated("a", 254) + "（b" << repeated("a", 254);
    // Two bytes each: 127 × 2 = 254 fits, and a 128th would make 256.
    QTest::newRow("symbols only") << repeated("（", 200) << repeated("（", 127);
    // "啊" alone would fit as one byte, but the refused "（" has already ended the code.
    QTest::newRow("cut ends the code, shorter items after it are not added")
        << repeated("a", 254) + "（啊" << repeated("a", 254);
    // 251 + 4 = 255 fits. In the next row, 252 + 4 = 256 does not.
    QTest::newRow("foreign character counts four bytes, fits") << repeated("a", 251) + "😀b" << repeated("a", 251) + "😀";
    QTest::newRow("foreign character counts four bytes, does not fit")
        << repeated("a", 252) + "😀b" << repeated("a", 252);
}

void TestPinyinInitials::cutAtLimit()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    // Same comparison again, on the length rows.
    QCOMPARE(PinyinInitials(text), code);
}

void TestPinyinInitials::sameCodeAfterAnyTextOnAnyThread()
{
    // The converters are kept between calls: a text that stops one half way must not change
    // the next code, and a second thread has its own.
    const QList<QPair<QString, QString>> cases{
        {withChar("啊", 0xD800, "中"), withChar("A", 0xD800, "Z")},
        {QString("标准间"), QString("BZJ")},
        {QString("A😀B"), QString("A😀B")},
        {QString("中國"), QString("Z國")},
        {QString("鑫源宾馆"), QString("XYBG")},
    };
    // Runs every case and returns the codes in case order. With `reversed` set, the calls go last
    // case first, then the list is turned back so it can be compared with `expected`. The
    // lone-surrogate case therefore runs first in one pass and last in the other, so any state it
    // leaves must not reach the cases after it.
    auto codes = [&](bool reversed) {
        QStringList out;
        for (qsizetype i = 0; i < cases.size(); ++i)
            out << PinyinInitials(cases.at(reversed ? cases.size() - 1 - i : i).first);
        if (reversed)
            std::reverse(out.begin(), out.end());
        return out;
    };
    QStringList expected;
    for (const auto &c : cases)
        expected << c.second;
    QCOMPARE(codes(false), expected);
    QCOMPARE(codes(true), expected);
    QStringList onThread;
    // `QThread::create` runs the reversed pass on a new thread. The unique_ptr deletes the thread
    // object once the test leaves.
    std::unique_ptr<QThread> thread(QThread::create([&] { onThread = codes(true); }));
    thread->start();
    // The wait must finish before `onThread` is read, since the other thread writes it. It fails
    // after 10000 ms instead of blocking.
    QVERIFY(thread->wait(10000));
    QCOMPARE(onThread, expected);
}

QTEST_GUILESS_MAIN(TestPinyinInitials)
#include "tst_PinyinInitials.moc"
