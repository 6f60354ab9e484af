/*
 * A quoted part is closed by the next quote of the same kind. ReadQuotedLiteral keeps joining
 * parts while another quote follows at once. QuoteScanner steps over either one character or one
 * whole quoted part.
 */
#include "store/QuotedText.h"

namespace qelvo {

bool IsQuote(QChar c)
{
    return c == u'\'' || c == u'"';
}

qsizetype QuotedPartEnd(QStringView text, qsizetype open)
{
    const qsizetype close = text.indexOf(text[open], open + 1);
    return close < 0 ? -1 : close + 1;
}

qsizetype ReadQuotedLiteral(QStringView text, qsizetype open, QString *value)
{
    const QChar quote = text[open];
    QString out;
    qsizetype pos = open;
    for (;;) {
        const qsizetype end = QuotedPartEnd(text, pos);
        if (end < 0)
            return -1;
        // The text between the quotes of each part. For 'it''s', the first part gives "it", pos
        // lands on the second opening quote, one quote is added, and the next part gives "s".
        out += text.sliced(pos + 1, end - pos - 2);
        pos = end;
        if (pos >= text.size() || text[pos] != quote)
            break;
        out += quote; // a doubled quote: one quote, and the literal goes on
    }
    if (value)
        *value = out;
    return pos;
}

QuoteScanner::QuoteScanner(QStringView text, qsizetype from)
    : m_text(text)
    , m_end(from)
{ }

bool QuoteScanner::next()
{
    m_pos = m_end;
    if (m_pos >= m_text.size())
        return false;
    m_quoted = IsQuote(m_text[m_pos]);
    if (!m_quoted) {
        m_end = m_pos + 1;
        return true;
    }
    const qsizetype end = QuotedPartEnd(m_text, m_pos);
    m_closed = end >= 0;
    // An unclosed part runs to the end of the text, and inner then returns everything after the
    // opening quote.
    m_end = m_closed ? end : m_text.size();
    return true;
}

QStringView QuoteScanner::inner() const
{
    const qsizetype from = m_pos + 1;
    return m_text.sliced(from, (m_closed ? m_end - 1 : m_end) - from);
}

} // namespace qelvo
