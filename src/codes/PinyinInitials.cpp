#include "codes/PinyinInitials.h"

#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <iterator>
#include <vector>

namespace qelvo {

namespace {

constexpr int kMaxBytes = 255;

// A character missing from code page 936 has no bytes there; against the length limit it counts with
// the four bytes GB18030 (the superset of code page 936) gives it, and it is never cut in half.
constexpr int kForeignCharBytes = 4;

// Level-1 characters (rows 16 to 55) are ordered by pronunciation: each letter starts at a row-cell number.
constexpr int kLevel1Starts[] = {1601, 1637, 1833, 2078, 2274, 2302, 2433, 2594, 2787, 3106, 3212, 3472,
                                 3635, 3722, 3730, 3858, 4027, 4086, 4390, 4558, 4684, 4925, 5249};
constexpr char kLevel1Letters[] = "ABCDEFGHJKLMNOPQRSTWXYZ";
static_assert(std::size(kLevel1Starts) + 1 == sizeof(kLevel1Letters));

// Level-2 characters (rows 56 to 87) are ordered by radical, so each needs its own entry: the initial of
// row 56 cell 1 first, row 87 cell 94 last; "[" where no initial is assigned.
constexpr char kLevel2Initials[]
    = "CJWGNSPGCGNE[Y[BTYYZDXYKYGT[JNNJQMBSGZSCYJSYY[PGKBZGY[YWJKGKLJYWKPJQHY[W[DZLSGMRYPYWWCCKZNKYYG" // 56
      "TTNJJNYKKZYTCJNMCYLQLYPYQFQRPZSLWBTGKJFYXJWZLTBNCXJJJJTXDTTSQZYCDXXHGCK[PHFFSS[YBGXLPPBYLL[HLX" // 57
      "S[ZM[JHSOJNGHDZQYKLGJHSGQZHXQGKEZZWYSCSCJXYEYXADZPMDSSMZJZQJYZC[J[WQJBYZPXGZNZCPWHKXHQKMWFBPBY" // 58
      "DTJZZKQHYLYGXFPTYJYYZPSZLFCHMQSHGMXXSXJ[[DCSBBQBEFSJYHXWGZKPYLQBGLDLCCTNMAYDDKSSNGYCSGXLYZAYBN" // 59
      "PTSDKDYLHGYMYLCXPY[JNDQJWXQXFYYFJLEJPZRXCCQWQQSBNKYMGPLBMJRQCFLNYMYQMSQYRBCJTHZTQFRXQHXMJJCJLX" // 60
      "QGJMSHZKBSWYEMYLTXFSYDSWLYCJQXSJNQBSCTYHBFTDCYZDJWYGHQFRXWCKQKXEBPTLPXJZSRMEBWHJLBJSLYYSMDXLCL" // 61
      "QKXLHXJRZJMFQHXHWYWSBHTRXXGLHQHFNM[YKLDYXZPYLGG[MTCFPAJJZYLJTYANJGBJPLQGDZYQYAXBKYSECJSZNSLYZH" // 62
      "SXLZCGHPXZHZNYTDSBCJKDLZAYFMYDLEBBGQYZKXGLDNDNYSKJSHDLYXBCGHXYPKDJMMZNGMMCLGWZSZXZJFZNMLZZTHCS" // 63
      "YDBDLLSCDDNLKJYKJSYCJLKWHQASDKNHCSGANHDAASHTCPLCPQYBSDMPJLPZJOQLCDHJJYSPRCHN[NNLHLYYQYHWZPTCZG" // 64
      "WWMZFFJQQQQYXACLBHKDJXDGMMYDJXZLLSYGXGKJRYWZWYCLZMSSJZLDBYD[FCXYHLXCHYZJQ[[QAGMNYXPFRKSSBJLYXY" // 65
      "SYGLNSCMHZWWMNZJJLXXHCHSY[[TTXRYCYXBYHCSMXJSZNPWGPXXTAYBGAJCXLY[DCCWZOCWKCCSBNHCPDYZNFCYYTYCKX" // 66
      "KYBSQKKYTQQXFCWCHCYKELZQBSQYJQCCLMTHSYWHMKTLKJLYCXWHEQQHTQH[PQ[QSCFYMNDMGBWHWLGSLLYSDLMLXPTHMJ" // 67
      "HWLJZYHZJXHTXJLHXRSWLWZJCBXMHZQXSDZPMGFCSGLSXYMJSHXPJXWMYQKSMYPLRTHBXFTPMHYXLCHLHLZYLXGSSSSTCL" // 68
      "SLDCLRPBHZHXYYFHB[GDMYCNQQWLQHJJ[YWJZYEJJDHPBLQXTQKWHLCHQXAGTLXLJXMSL[HTZKZJECXJCJNMFBY[SFYWYB" // 69
      "JZGNYSDZSQYRSLJPCLPWXSDWEJBJCBCNAYTWGMPAPCLYQPCLZXSBNMSGGFNZJJBZSFZYNDXHPLQKZCZWALSBCCJX[YZGWK" // 70
      "YPSGXFZFCDKHJGXDLQFSGDSLQWZKXTMHSBGZMJZRGLYJBPMLMSXLZJQQHZYJCZYDJWBMYKLDDPMJEGXYHYLXHLQYQHKYCW" // 71
      "CJMYYXNATJHYCCXZPCQLBZWWYTWBQCMLPMYRJCCCXFPZNZZLJPLXXYZTZLGDLDCKLYRZZGQTGJHHGJLJAXFGFJZSLCFDQZ" // 72
      "LCLGJDJCSNZLLJPJQDCCLCJXMYZFTSXGCGSBRZXJQQCTZHGYQTJQQLZXJYLYLBCYAMCSTYLPDJBYREGKLZYZHLYSZQLZNW" // 73
      "CZCLLWJQJJJKDGJZOLBBZPPGLGHTGZXYGHZMYCNQSYCYHBHGXKAMTXYXNBSKYZZGJZLQJDFCJXDYGJQJJPMGWGJJJPKQSB" // 74
      "GBMMCJSSCLPQPDXCDYYKY[CJDDYYGYWRHJRTGZNYQLDKLJSZZGZQZJGDYKSHPZMTLCPWNJAFYZDJCNMWESCYGLBTZCGMSS" // 75
      "LLYXQSXSBSJSBBSGGHFJLYPMZJNLYYWDQSHZXTYYWHMZYHYWDBXBTLMSYYYFSXJC[DXXLHJHF[SXZQHFZMZCZTQCXZXRTT" // 76
      "DJHNNYZQQMNQDMMG[YDXMJGDHCDYZBFFALLZTDLTFXMXQZDNGWQDBDCZJDXBZGSQQDDJCMBKZFFXMKDMDSYYSZCMLJDSYN" // 77
      "SBRSKMKMPCKLGDBQTFZSWTFGGLYPLLJZHGJ[GYPZLTCSMCNBTJBQFKTHBYZGKPBBYMTDSSXTBNPDKLEYCJNYDDYKZDDHQH" // 78
      "SDZSCTARLLTKZLGECLLKJLQJAQNBDKKGHPJTZQKSECSHALQFMMGJNLYJBBTMLYZXDCJPLDLPCQDHZYCBZSCZBZMSLJFLKR" // 79
      "ZJSNFRGJHXPDHYJYBZGDLQCSEZGXLBLGYXTWMABCHECMWYJYZLLJJYHLG[DJLSLYGKDZPZXJYYZLWCXSZFGWYYDLYHCLJS" // 80
      "CMBJHBLYZLYCBLYDPDQYSXQZBYTDKYXJY[CNRJMPDJGKLCLJBCTBJDDBBLBLCZQRPPXJCJLZCSHLTOLJNMDDDLNGKAQHQH" // 81
      "JGYKHEZNMSHRP[QQJCHGMFPRXHJGDYCHGHLYRZQLCYQJNZSQTKQJYMSZSWLCFQQQXYFGGYPTQWLMCRNFKKFSYYLQBMQAMM" // 82
      "MYXCTPSHCPTXXZZSMPHPSHMCLMLDQFYQXSZYYDYJZZHQPDSZGLSTJBCKBXYQZJSGPSXQZQZRQTBDKYXZKHHGFLBCSMDLDG" // 83
      "DZDBLZYYCXNNCSYBZBFGLZZXSWMSCCMQNJQSBDQSJTXXMBLTXZCLZSHZCXRQJGJYLXZFJPHYMZQQYDFQJJLZZNZJCDGZYG" // 84
      "CTXMZYSCTLKPHTXHTLBJXJLXSCDQXCBBTJFQZFSLTJBTKQBXXJJLJCHCZDBZJDCZJDCPRNPQCJPFCZLCLZXZDMXMPHJSGZ" // 85
      "GSZZQLYLWTJPFSYASMCJBTZKYCWMYTCSJJLJCQLWZMALBXYFBPNLSFHTGJWEJJXXGLLJSTGSHJQLZFKCGNNNSZFDEQFHBS" // 86
      "AQTGYLBXMMYGSZLDYDQMJJRGBJTKGDHGKBLQKBDMBYLXWCXYTTYBKMRTJZXQJBHLMHMJJZMQASLDCYXYQDLQCAFYWYXQHZ" // 87
    ;
constexpr int kLevel2Count = 32 * 94;
static_assert(sizeof(kLevel2Initials) == kLevel2Count + 1);

// A stretch of text: either code page 936 bytes, or one character code page 936 cannot hold.
struct Piece
{
    QByteArray bytes;
    QString foreign;
};

class Converter
{
public:
    Converter(const char *to, const char *from)
        : m_cd(iconv_open(to, from))
    { }
    ~Converter()
    {
        if (ok())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return m_cd; }

private:
    iconv_t m_cd;
};

const char *utf32Name()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-32LE" : "UTF-32BE";
}

// Opening a converter costs more than a whole name's code, and an import asks for one code
// per row: each thread keeps its two, reset before every use.
Converter &cachedConverter(bool toGbk)
{
    thread_local Converter encoder("GBK", utf32Name());
    thread_local Converter decoder(utf32Name(), "GBK");
    Converter &cd = toGbk ? encoder : decoder;
    if (cd.ok())
        iconv(cd.handle(), nullptr, nullptr, nullptr, nullptr);
    return cd;
}

QString fromCodePoint(char32_t cp)
{
    if (cp > 0xFFFF) {
        const QChar pair[] = {QChar(QChar::highSurrogate(cp)), QChar(QChar::lowSurrogate(cp))};
        return QString(pair, 2);
    }
    return QString(QChar(char16_t(cp))); // a lone surrogate stays as it was
}

// Code points of the text; a lone surrogate is passed on as its own value so it comes back unchanged.
// Every character but NUL takes at least one byte of the code, so later ones can never fit.
std::vector<char32_t> codePoints(const QString &text)
{
    std::vector<char32_t> cps;
    int counted = 0;
    for (qsizetype i = 0; i < text.size() && counted < kMaxBytes; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cps.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            cps.push_back(c.unicode());
        }
        if (cps.back() != 0)
            ++counted;
    }
    return cps;
}

std::vector<Piece> encodeGbk(const QString &text)
{
    std::vector<char32_t> cps = codePoints(text);
    std::vector<Piece> pieces;
    QByteArray run;
    auto addForeign = [&](char32_t cp) {
        if (!run.isEmpty())
            pieces.push_back({run, {}});
        run.clear();
        pieces.push_back({{}, fromCodePoint(cp)});
    };

    Converter &cd = cachedConverter(true);
    if (!cd.ok()) {
        // Without the converter only ASCII can be told apart; everything else stays as it is.
        for (char32_t cp : cps) {
            if (cp < 0x80)
                run.append(char(cp));
            else
                addForeign(cp);
        }
    } else {
        char *in = reinterpret_cast<char *>(cps.data());
        size_t inLeft = cps.size() * sizeof(char32_t);
        QByteArray buf(qsizetype(inLeft / 2 + 16), Qt::Uninitialized); // at most two bytes per character
        while (inLeft > 0) {
            char *out = buf.data();
            size_t outLeft = size_t(buf.size());
            const size_t r = iconv(cd.handle(), &in, &inLeft, &out, &outLeft);
            const int err = errno;
            run.append(buf.constData(), buf.size() - qsizetype(outLeft));
            if (r != size_t(-1) || err == E2BIG)
                continue;
            // The character at `in` has no code page 936 form: keep it and go on after it.
            char32_t cp;
            std::memcpy(&cp, in, sizeof cp);
            addForeign(cp);
            in += sizeof cp;
            inLeft -= sizeof cp;
        }
    }
    if (!run.isEmpty())
        pieces.push_back({run, {}});
    return pieces;
}

QString decodeGbk(const QByteArray &bytes)
{
    // A code is mostly letters, and ASCII is the same in code page 936.
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char b) { return uchar(b) < 0x80; }))
        return QString::fromLatin1(bytes);
    Converter &cd = cachedConverter(false);
    QString text;
    if (!cd.ok()) {
        for (char b : bytes)
            text.append(uchar(b) < 0x80 ? QChar(b) : QChar(QChar::ReplacementCharacter));
        return text;
    }
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    std::vector<char32_t> buf(inLeft + 4);
    while (inLeft > 0) {
        char *out = reinterpret_cast<char *>(buf.data());
        size_t outLeft = buf.size() * sizeof(char32_t);
        const size_t r = iconv(cd.handle(), &in, &inLeft, &out, &outLeft);
        const int err = errno;
        const size_t produced = (buf.size() * sizeof(char32_t) - outLeft) / sizeof(char32_t);
        text.append(QString::fromUcs4(buf.data(), qsizetype(produced)));
        if (r != size_t(-1) || err == E2BIG)
            continue;
        // Only bytes copied from a valid encoding reach here, so this is a safety net.
        text.append(QChar(QChar::ReplacementCharacter));
        ++in;
        --inLeft;
    }
    return text;
}

// The initial of the double-byte character b1 b2, or 0 when it has none and stays as itself.
char initialOf(uchar b1, uchar b2)
{
    const int qu = (b1 - 0xA0) & 0xFF;
    const int wei = (b2 - 0xA0) & 0xFF;
    const int code = qu * 100 + wei;
    if (code > 1600 && code < 5590) {
        for (int k = int(std::size(kLevel1Starts)) - 1; k >= 0; --k) {
            if (kLevel1Starts[k] <= code)
                return kLevel1Letters[k];
        }
    }
    const int index = qu * 94 + wei - 5265;
    if (index >= 0 && index < kLevel2Count)
        return kLevel2Initials[index];
    return 0;
}

} // namespace

QString PinyinInitials(const QString &text)
{
    QString result;
    QByteArray run; // output bytes not yet turned back into text
    int size = 0;
    // Appends n output bytes unless they would pass the limit; a double-byte character is never cut.
    auto put = [&](const char *bytes, int n) {
        if (size + n > kMaxBytes)
            return false;
        size += n;
        run.append(bytes, n);
        return true;
    };
    auto walk = [&](const QByteArray &b) {
        for (qsizetype i = 0; i < b.size();) {
            const char c1 = b[i];
            const uchar b1 = uchar(c1);
            if (b1 == 0) {
                ++i; // a NUL carries nothing into a code
            } else if (b1 < 0x80 || b1 == 0x80 || i + 1 == b.size()) {
                // ASCII as typed. 0x80 is the euro sign, a single byte in code page 936, never a lead byte.
                if (!put(&c1, 1))
                    return false;
                ++i;
            } else {
                const char letter = initialOf(b1, uchar(b[i + 1]));
                if (!(letter ? put(&letter, 1) : put(b.constData() + i, 2)))
                    return false;
                i += 2;
            }
        }
        return true;
    };

    for (const Piece &piece : encodeGbk(text)) {
        if (!piece.bytes.isEmpty()) {
            if (!walk(piece.bytes))
                break;
            continue;
        }
        if (size + kForeignCharBytes > kMaxBytes)
            break;
        size += kForeignCharBytes;
        result += decodeGbk(run) + piece.foreign;
        run.clear();
    }
    return result + decodeGbk(run);
}

} // namespace qelvo
