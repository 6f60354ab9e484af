#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace qelvo::report {

// Supplies the values of <dataset."field"> (and of bare variables such as Page or Line,
// asked for with an empty dataset name). An unknown name gives an invalid QVariant.
using FieldResolver = std::function<QVariant(const QString &dataset, const QString &field)>;

using ReportFunction = std::function<QVariant(const QVariantList &args)>;

struct ReportFunctionInfo
{
    QString name; // as registered
    QString category;
    QString description;
    ReportFunction function;
};

// Process-wide functions callable from expressions; names match without regard to case.
// A later registration under the same name replaces the earlier one. Built-in functions
// (FormatFloat, FormatDateTime, Copy, Length, Trim, UpperCase, ...) are registered from the start.
void RegisterFunction(const QString &name, const QString &category, const QString &description,
                      ReportFunction function);
bool UnregisterFunction(const QString &name);
std::optional<ReportFunctionInfo> FindFunction(const QString &name);
QList<ReportFunctionInfo> RegisteredFunctions();

// One expression, the part between the square brackets of a text:
//   frxDBDataset1."客户名称"   <frxDBDataset1."客户名称">   'text'  "text"  12  3.5
//   a + b (concatenates when either side is text)  - * /  ( )  = <> < > <= >=
//   Name(arg, ...)  (an unknown function gives an empty value)  Name (a variable)
class ReportExpression
{
public:
    ReportExpression();
    static ReportExpression parse(const QString &source);

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString source() const { return m_source; }

    QVariant evaluate(const FieldResolver &fields) const;
    // Whether the expression reads the variable (a bare name, matched without regard to case).
    bool usesVariable(QStringView name) const;

    // Parses and evaluates in one go; an invalid expression gives an invalid QVariant.
    static QVariant evaluate(const QString &source, const FieldResolver &fields, QString *error = nullptr);

    struct Node;

private:
    QString m_source;
    QString m_error;
    std::shared_ptr<const Node> m_root;
};

// A text with [expressions] in it, parsed once and expanded for each row. "[[" and a "["
// without a closing "]" are literal text. If any expression does not parse, the whole text
// expands to itself, unchanged, and errorString() says which part failed.
class ReportText
{
public:
    ReportText() = default;
    explicit ReportText(const QString &text);

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    bool hasExpressions() const;
    // Whether an expression of the text reads the variable; never for a text that does not parse.
    bool usesVariable(QStringView name) const;

    QString expand(const FieldResolver &fields) const;

    static QString expand(const QString &text, const FieldResolver &fields, QString *error = nullptr);

private:
    struct Part
    {
        QString literal;
        ReportExpression expression;
        bool isExpression = false;
    };
    QString m_text;
    QString m_error;
    QList<Part> m_parts;
};

// How a value appears in a text: numbers without needless zeros ("12", "12.5"),
// dates as yyyy-MM-dd, date-times as yyyy-MM-dd hh:mm:ss, an invalid value as "".
QString ValueToText(const QVariant &value);

} // namespace qelvo::report
