#pragma once

#include <QString>
#include <QStringView>

namespace qelvo {

// Quoted text as SQL, order lists, report expressions and format pictures write it: '…' or
// "…", closed by the next quote of the same kind. A doubled quote closes one part and opens
// the next at once, so a scan that only steps over quoted text needs no rule for it; a reader
// of a literal takes it as one quote (ReadQuotedLiteral).

bool IsQuote(QChar c);

// Index just past the quote closing the part that opens at `open` (text[open] is a quote), or
// -1 when no quote closes it.
qsizetype QuotedPartEnd(QStringView text, qsizetype open);

// The literal that opens at `open`, its doubled quotes taken as one ('it''s' is it's):
// returns the index just past it, or -1 when it is not closed.
qsizetype ReadQuotedLiteral(QStringView text, qsizetype open, QString *value);

// Walks a text one step at a time: a character outside quotes, or a whole quoted part (an
// unclosed one runs to the end of the text), so that a scanner looks only at its own
// characters and never into a literal.
class QuoteScanner
{
public:
    explicit QuoteScanner(QStringView text, qsizetype from = 0);

    // The next step; false at the end of the text.
    bool next();

    bool quoted() const { return m_quoted; }
    // A quoted part that has its closing quote.
    bool closed() const { return m_closed; }
    // Where the step starts (the character, or the opening quote) and just past where it ends.
    qsizetype pos() const { return m_pos; }
    qsizetype end() const { return m_end; }
    // The character outside quotes.
    QChar ch() const { return m_text[m_pos]; }
    // A quoted part's text between its quotes.
    QStringView inner() const;

private:
    QStringView m_text;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_quoted = false;
    bool m_closed = false;
};

} // namespace qelvo
