/*
 * Turns report expression text into a tree of immutable, shared nodes by recursive descent,
 * evaluates that tree against a FieldResolver, and splits texts with bracketed expressions into
 * literal and expression parts. Parser descends one level per precedence: comparison, then + and
 * -, then * and /, then signs, then primaries. It keeps only the first error, and in that case
 * ReportExpression holds no root. eval walks the tree, asking the resolver for fields and
 * variables and the function registry for calls. ReportText finds each expression's closing
 * bracket and parses it once at construction; expand then evaluates every part for each row.
 */
#include "printing/report/ReportExpression.h"
#include "printing/report/ReportValue.h"
#include "store/QuotedText.h"

#include <vector>

namespace qelvo::report {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Parsing

struct ReportExpression::Node
{
    enum Kind { Literal, Field, Variable, Call, Negate, Binary };
    Kind kind = Literal;
    QVariant value; // Literal
    QString dataset; // Field
    QString name; // Field: field name; Variable, Call: name
    QString op; // Binary
    int height = 1; // levels of nodes from here down, this one included
    // Binary nodes get two children, Negate one and Call one per argument; a child can be null
    // where parsing failed, which grown and eval tolerate.
    std::vector<std::shared_ptr<const Node>> children;
};

namespace {

using Node = ReportExpression::Node;
using NodePtr = std::shared_ptr<const Node>;

// Deep nesting in damaged text must not exhaust the stack.
constexpr int MaxDepth = 200;
// Evaluating (and freeing) a tree recurses once per level, and a long chain such as
// 1+1+...+1 builds one level per operator: longer chains are refused as malformed.
constexpr int MaxTreeHeight = 400;

class Parser
{
public:
    explicit Parser(const QString &s)
        : m_s(s)
    { }

    // Parses the whole string: an expression that stops before the end, as in "1 2", leaves text
    // over and is an error. On any error the partly built tree is dropped and nullptr returned
    // with the message in *error, so error must point somewhere.
    NodePtr parseAll(QString *error)
    {
        NodePtr n = expression();
        skipSpace();
        if (m_error.isEmpty() && m_pos < m_s.size())
            fail(QStringLiteral("多余的“%1”").arg(m_s.mid(m_pos, 10)));
        if (!m_error.isEmpty()) {
            *error = m_error;
            return nullptr;
        }
        return n;
    }

private:
    // Only the first failure is kept, so later steps that fail as a consequence do not hide it;
    // the position is reported from 1, so a failure at m_pos 4 names character 5.
    void fail(const QString &what)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("第 %1 个字符处%2").arg(m_pos + 1).arg(what);
    }
    void skipSpace()
    {
        while (m_pos < m_s.size() && m_s[m_pos].isSpace())
            ++m_pos;
    }
    // Skips whitespace before comparing, so even a failed peek or accept leaves m_pos past any
    // spaces.
    bool peek(QStringView t)
    {
        skipSpace();
        return QStringView(m_s).mid(m_pos).startsWith(t);
    }
    bool accept(QStringView t)
    {
        if (!peek(t))
            return false;
        m_pos += int(t.size());
        return true;
    }
    // QChar letter tests cover all of Unicode, so names may use Chinese as well as Latin letters.
    static bool identStart(QChar c) { return c.isLetter() || c == u'_'; }
    static bool identChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

    // Sets the node's height from its children; a tree too tall to evaluate is an error.
    NodePtr grown(std::shared_ptr<Node> n)
    {
        // Height is one more than the tallest child: in 1+2+3 the inner 1+2 has height 2 and the
        // outer sum 3. Null children are skipped.
        for (const NodePtr &c : n->children)
            if (c)
                n->height = qMax(n->height, c->height + 1);
        if (n->height > MaxTreeHeight)
            fail(QStringLiteral("表达式太长"));
        return n;
    }

    NodePtr binary(const QString &op, NodePtr l, NodePtr r)
    {
        auto n = std::make_shared<Node>();
        n->kind = Node::Binary;
        n->op = op;
        n->children = {std::move(l), std::move(r)};
        return grown(std::move(n));
    }

    NodePtr expression()
    {
        // Depth counts nesting of expression and unary calls together, so parentheses, function
        // arguments and runs of signs all use it up.
        if (++m_depth > MaxDepth) {
            fail(QStringLiteral("嵌套太深"));
            return nullptr;
        }
        NodePtr left = additive();
        // Two-character operators are tried before their one-character prefixes, otherwise "a<=b"
        // would take "<" and then fail on "=b". Only one comparison is taken, so "a=b=c" leaves
        // "=c" unread and is reported as extra text.
        for (const char16_t *op : {u"<>", u"<=", u">=", u"=", u"<", u">"}) {
            if (m_error.isEmpty() && accept(QStringView(op))) {
                NodePtr right = additive();
                left = binary(QString::fromUtf16(op), left, right);
                break;
            }
        }
        --m_depth;
        return left;
    }

    NodePtr additive()
    {
        // Loops rather than recursing, so a+b+c groups to the left as (a+b)+c; the height check in
        // binary bounds how long such a chain may grow.
        NodePtr left = term();
        while (m_error.isEmpty()) {
            if (accept(u"+"))
                left = binary(QStringLiteral("+"), left, term());
            else if (accept(u"-"))
                left = binary(QStringLiteral("-"), left, term());
            else
                break;
        }
        return left;
    }

    NodePtr term()
    {
        // Binds tighter than + and -: 1+2*3 parses as 1+(2*3).
        NodePtr left = unary();
        while (m_error.isEmpty()) {
            if (accept(u"*"))
                left = binary(QStringLiteral("*"), left, unary());
            else if (accept(u"/"))
                left = binary(QStringLiteral("/"), left, unary());
            else
                break;
        }
        return left;
    }

    NodePtr unary()
    {
        if (++m_depth > MaxDepth) {
            fail(QStringLiteral("嵌套太深"));
            return nullptr;
        }
        NodePtr result;
        // Each sign recurses, so "--x" builds Negate over Negate, while a leading "+" builds no
        // node at all.
        if (accept(u"-")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Negate;
            n->children = {unary()};
            result = grown(std::move(n));
        } else if (accept(u"+")) {
            result = unary();
        } else {
            result = primary();
        }
        --m_depth;
        return result;
    }

    // Returns true whenever a quote starts here, even for a string without its closing quote; the
    // position then jumps to the end so nothing after it is parsed and the first error stands.
    bool quoted(QString &out)
    {
        skipSpace();
        if (m_pos >= m_s.size() || !IsQuote(m_s[m_pos]))
            return false;
        const qsizetype end = ReadQuotedLiteral(m_s, m_pos, &out);
        if (end < 0) {
            m_pos = int(m_s.size());
            fail(QStringLiteral("字符串没有结束引号"));
            return true;
        }
        m_pos = int(end);
        return true;
    }

    // Gives an empty string, having moved past nothing but spaces, when no name starts here;
    // callers treat empty as missing.
    QString identifier()
    {
        skipSpace();
        const int start = m_pos;
        if (m_pos < m_s.size() && identStart(m_s[m_pos])) {
            while (m_pos < m_s.size() && identChar(m_s[m_pos]))
                ++m_pos;
        }
        return m_s.mid(start, m_pos - start);
    }

    // dataset."field" or dataset.field, after the dataset name.
    NodePtr fieldAfterDot(const QString &dataset)
    {
        auto n = std::make_shared<Node>();
        n->kind = Node::Field;
        n->dataset = dataset;
        if (!quoted(n->name)) {
            n->name = identifier();
            if (n->name.isEmpty())
                fail(QStringLiteral("应为字段名"));
        }
        return n;
    }

    NodePtr primary()
    {
        skipSpace();
        if (m_pos >= m_s.size()) {
            fail(QStringLiteral("表达式不完整"));
            return nullptr;
        }
        const QChar c = m_s[m_pos];
        // Parentheses only group: no node is made, so they add depth but no height.
        if (c == u'(') {
            ++m_pos;
            NodePtr inner = expression();
            if (m_error.isEmpty() && !accept(u")"))
                fail(QStringLiteral("缺少“)”"));
            return inner;
        }
        if (c == u'\'' || c == u'"') {
            auto n = std::make_shared<Node>();
            QString s;
            quoted(s);
            n->value = s;
            return n;
        }
        // A number is digits with an optional single point, and ".5" is accepted too. Without a
        // point it becomes qlonglong when it fits, so "12" is integral; "3.5", "12." and a
        // 25-digit whole number fall back to double.
        if (c.isDigit() || (c == u'.' && m_pos + 1 < m_s.size() && m_s[m_pos + 1].isDigit())) {
            const int start = m_pos;
            while (m_pos < m_s.size() && m_s[m_pos].isDigit())
                ++m_pos;
            bool isFloat = false;
            if (m_pos < m_s.size() && m_s[m_pos] == u'.') {
                isFloat = true;
                ++m_pos;
                while (m_pos < m_s.size() && m_s[m_pos].isDigit())
                    ++m_pos;
            }
            const QString text = m_s.mid(start, m_pos - start);
            auto n = std::make_shared<Node>();
            bool ok = false;
            if (!isFloat) {
                const qlonglong v = text.toLongLong(&ok);
                if (ok)
                    n->value = v;
            }
            if (!ok)
                n->value = text.toDouble();
            return n;
        }
        // A "<" here can only open <dataset.field>, because comparison operators are taken only
        // after a complete additive operand.
        if (c == u'<') {
            ++m_pos;
            const QString dataset = identifier();
            if (dataset.isEmpty() || !accept(u".")) {
                fail(QStringLiteral("应为 <数据集.\"字段\">"));
                return nullptr;
            }
            NodePtr n = fieldAfterDot(dataset);
            if (m_error.isEmpty() && !accept(u">"))
                fail(QStringLiteral("缺少“>”"));
            return n;
        }
        // A name is a field when a dot follows, a call when "(" follows, and otherwise a variable;
        // "Now()" gives a call with no children.
        if (identStart(c)) {
            const QString name = identifier();
            if (accept(u"."))
                return fieldAfterDot(name);
            if (accept(u"(")) {
                auto n = std::make_shared<Node>();
                n->kind = Node::Call;
                n->name = name;
                if (!accept(u")")) {
                    do {
                        n->children.push_back(expression());
                    } while (m_error.isEmpty() && accept(u","));
                    if (m_error.isEmpty() && !accept(u")"))
                        fail(QStringLiteral("缺少“)”"));
                }
                return grown(std::move(n));
            }
            auto n = std::make_shared<Node>();
            n->kind = Node::Variable;
            n->name = name;
            return n;
        }
        fail(QStringLiteral("不认识的“%1”").arg(c));
        return nullptr;
    }

    const QString &m_s;
    int m_pos = 0;
    int m_depth = 0;
    QString m_error;
};

// FindFunction hands back a copy of the entry, so the function runs with the registry unlocked; an
// unknown name or an entry without a function gives an invalid value.
QVariant callFunction(const QString &name, const QVariantList &args)
{
    const std::optional<ReportFunctionInfo> f = FindFunction(name);
    if (!f || !f->function)
        return QVariant();
    return f->function(args);
}

// Recurses once per level, which MaxTreeHeight bounds. Every operand and argument is evaluated
// before the operator or function sees it.
QVariant eval(const Node *n, const FieldResolver &fields)
{
    if (!n)
        return QVariant();
    switch (n->kind) {
    case Node::Literal: return n->value;
    case Node::Field: return fields ? fields(n->dataset, n->name) : QVariant();
    // A bare name goes to the resolver with an empty dataset first; only if that gives nothing is
    // it called as a function with no arguments, so "Date" works without parentheses.
    case Node::Variable: {
        QVariant v = fields ? fields(QString(), n->name) : QVariant();
        if (v.isValid())
            return v;
        return callFunction(n->name, {});
    }
    case Node::Call: {
        QVariantList args;
        args.reserve(qsizetype(n->children.size()));
        for (const auto &c : n->children)
            args.append(eval(c.get(), fields));
        return callFunction(n->name, args);
    }
    case Node::Negate: {
        const QVariant v = eval(n->children[0].get(), fields);
        if (!v.isValid())
            return v;
        // An invalid operand stays invalid; an integral one goes through numberValue, anything
        // else becomes a double.
        return isIntegral(v) ? numberValue(-toNumber(v)) : QVariant(-toNumber(v));
    }
    case Node::Binary: break;
    }
    const QVariant l = eval(n->children[0].get(), fields);
    const QVariant r = eval(n->children[1].get(), fields);
    const QString &op = n->op;
    // Text on either side makes + a concatenation: 'No.' + 5 gives "No.5". Two invalid operands
    // give an invalid result rather than a number.
    if (op == u"+") {
        if (isText(l) || isText(r))
            return ValueToText(l) + ValueToText(r);
        if (!l.isValid() && !r.isValid())
            return QVariant();
    }
    if (op.size() == 1 && QStringLiteral("+-*/").contains(op)) {
        const double a = toNumber(l), b = toNumber(r);
        // An invalid operand counts as integral here, so it does not turn an integer sum into a
        // double.
        const bool integral = (isIntegral(l) || !l.isValid()) && (isIntegral(r) || !r.isValid());
        double v = 0;
        switch (op[0].unicode()) {
        case '+': v = a + b; break;
        case '-': v = a - b; break;
        case '*': v = a * b; break;
        default:
            // Division by zero gives an invalid value, and division never stays integral: 6/3
            // yields the double 2.0.
            if (b == 0.0)
                return QVariant();
            v = a / b;
            return QVariant(v);
        }
        return integral ? numberValue(v) : QVariant(v);
    }
    // Comparisons: numerically when neither side is text, otherwise as text.
    int cmp;
    // As text, "10" sorts before "9", so text and numeric comparison can disagree;
    // QString::compare here is case-sensitive.
    if (!isText(l) && !isText(r)) {
        const double a = toNumber(l), b = toNumber(r);
        cmp = a < b ? -1 : (a > b ? 1 : 0);
    } else {
        cmp = ValueToText(l).compare(ValueToText(r));
    }
    if (op == u"=")
        return cmp == 0;
    if (op == u"<>")
        return cmp != 0;
    if (op == u"<")
        return cmp < 0;
    if (op == u">")
        return cmp > 0;
    if (op == u"<=")
        return cmp <= 0;
    // Only ">=" is left at this point, since the parser makes no other comparison operator.
    return cmp >= 0;
}

// Only bare names count: a field such as ds.Page is not a use of the variable Page.
bool usesVariable(const Node *n, QStringView name)
{
    if (!n)
        return false;
    if (n->kind == Node::Variable && name.compare(n->name, Qt::CaseInsensitive) == 0)
        return true;
    for (const auto &c : n->children)
        if (usesVariable(c.get(), name))
            return true;
    return false;
}

} // namespace

// A default-constructed expression is invalid, so evaluate gives an invalid value until parse
// supplies a tree.
ReportExpression::ReportExpression()
    : m_error(QStringLiteral("空表达式"))
{ }

ReportExpression ReportExpression::parse(const QString &source)
{
    ReportExpression e;
    e.m_source = source;
    e.m_error.clear();
    // Whitespace-only source is rejected before parsing, with the same message as the default
    // constructor.
    if (source.trimmed().isEmpty()) {
        e.m_error = QStringLiteral("空表达式");
        return e;
    }
    Parser p(source);
    e.m_root = p.parseAll(&e.m_error);
    return e;
}

QVariant ReportExpression::evaluate(const FieldResolver &fields) const
{
    if (!isValid())
        return QVariant();
    return eval(m_root.get(), fields);
}

bool ReportExpression::usesVariable(QStringView name) const
{
    return isValid() && qelvo::report::usesVariable(m_root.get(), name);
}

QVariant ReportExpression::evaluate(const QString &source, const FieldResolver &fields, QString *error)
{
    const ReportExpression e = parse(source);
    // Written on success too, where the string is empty because parse cleared it.
    if (error)
        *error = e.errorString();
    return e.evaluate(fields);
}

// ---------------------------------------------------------------------------------------------
// Texts with [expressions]

namespace {

// Index of the "]" closing the bracket that opens at `open`, or -1. Quotes and nested
// brackets inside the expression are skipped over.
int closingBracket(const QString &text, int open)
{
    // The scan starts on the opening bracket itself, which brings depth to 1; the bracket that
    // brings it back to 0 closes it. In [Copy('a]', 1, 1)] the quoted "]" is skipped and the last
    // bracket is found.
    int depth = 0;
    QuoteScanner scan(text, open);
    while (scan.next()) {
        if (scan.quoted())
            continue;
        if (scan.ch() == u'[') {
            ++depth;
        } else if (scan.ch() == u']') {
            if (--depth == 0)
                return int(scan.pos());
        }
    }
    return -1;
}

} // namespace

ReportText::ReportText(const QString &text)
    : m_text(text)
{
    QString literal;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const QChar c = text[i];
        if (c != u'[') {
            literal += c;
            ++i;
            continue;
        }
        // A doubled "[" is copied as both characters and never opens an expression.
        if (i + 1 < n && text[i + 1] == u'[') {
            literal += QStringLiteral("[[");
            i += 2;
            continue;
        }
        const int close = closingBracket(text, i);
        if (close < 0) {
            // No closing bracket: the rest is plain text.
            literal += text.mid(i);
            break;
        }
        // The pending literal is stored before the expression so the parts keep the order of the
        // text.
        if (!literal.isEmpty()) {
            m_parts.append(Part{literal, ReportExpression(), false});
            literal.clear();
        }
        const QString source = text.mid(i + 1, close - i - 1);
        Part part;
        part.isExpression = true;
        part.expression = ReportExpression::parse(source);
        // Every expression is still parsed and stored, but only the first failure is named in
        // m_error.
        if (!part.expression.isValid() && m_error.isEmpty()) {
            // A runaway expression is named by its start; the message must stay readable.
            const QString shown = source.size() > 80 ? source.left(80) + QStringLiteral("…") : source;
            m_error = QStringLiteral("[%1]：%2").arg(shown, part.expression.errorString());
        }
        m_parts.append(part);
        i = close + 1;
    }
    if (!literal.isEmpty())
        m_parts.append(Part{literal, ReportExpression(), false});
}

bool ReportText::hasExpressions() const
{
    for (const Part &p : m_parts)
        if (p.isExpression)
            return true;
    return false;
}

bool ReportText::usesVariable(QStringView name) const
{
    if (!m_error.isEmpty())
        return false;
    for (const Part &p : m_parts)
        if (p.isExpression && p.expression.usesVariable(name))
            return true;
    return false;
}

QString ReportText::expand(const FieldResolver &fields) const
{
    // Any failed expression makes the whole result the source text unchanged, never a partial
    // expansion.
    if (!m_error.isEmpty())
        return m_text;
    QString out;
    for (const Part &p : m_parts)
        out += p.isExpression ? ValueToText(p.expression.evaluate(fields)) : p.literal;
    return out;
}

QString ReportText::expand(const QString &text, const FieldResolver &fields, QString *error)
{
    const ReportText t(text);
    if (error)
        *error = t.errorString();
    return t.expand(fields);
}

} // namespace qelvo::report
