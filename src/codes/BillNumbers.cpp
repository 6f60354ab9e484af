#include "codes/BillNumbers.h"

#include "store/ShareDM.h"
#include "store/SqlCondition.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>

#include <optional>

namespace qelvo {

namespace {

// Left-padded with "0" to the width; a longer serial keeps all its digits.
QString formatSerial(qulonglong serial, int width)
{
    const QString text = QString::number(serial);
    return text.size() > width ? text : text.rightJustified(width, QLatin1Char('0'));
}

} // namespace

QString BillNumberPrefix(const BillNumberRule &rule, const QDate &today)
{
    const QString &s = rule.separator;
    const QString t = rule.dateseparator ? s : QString();
    const QString y = today.toString(QStringLiteral("yyyy"));
    const QString m = today.toString(QStringLiteral("MM"));
    const QString d = today.toString(QStringLiteral("dd"));
    const QString &b = rule.billmark;
    const QString &type = rule.codetype;
    if (type == QStringLiteral("年"))
        return b + s + y + s;
    if (type == QStringLiteral("年月"))
        return b + s + y + t + m + s;
    if (type == QStringLiteral("月年"))
        return b + s + m + t + y + s;
    if (type == QStringLiteral("年月日"))
        return b + s + y + t + m + t + d + s;
    if (type == QStringLiteral("月日年"))
        return b + s + m + t + d + t + y + s;
    return b + s;
}

QString NextSerial(const QString &maxInUse, int width)
{
    QString tail = maxInUse;
    if (tail.size() < width)
        tail = QString(width - tail.size(), QLatin1Char('0')) + tail;
    tail = tail.right(width);
    int start = tail.size();
    while (start > 0 && tail.at(start - 1) >= QLatin1Char('0') && tail.at(start - 1) <= QLatin1Char('9'))
        --start;
    const QString digits = tail.mid(start);
    bool ok = false;
    const qulonglong last = digits.toULongLong(&ok);
    if (!ok)
        throw BillNumberError(QStringLiteral("“") + tail + QStringLiteral("”不是有效的整数值"));
    return formatSerial(last > 0 ? last + 1 : 1, width);
}

namespace {

// Characters, as SQLite's length() and substr() count them.
int sqlLength(const QString &text)
{
    return int(text.toUcs4().size());
}

// Past every valid character: codes that start with the prefix sort below prefix + this.
const QString &lastCharacter()
{
    static const QString c = QString::fromUcs4(U"\U0010FFFF", 1);
    return c;
}

bool isSerialOfWidth(const QString &text, int width)
{
    if (text.size() != width)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool codeInUse(TShareDM1 &dm, const QString &table, const QString &column, const QString &code)
{
    // An equality lookup on the indexed code column.
    return dm.preparedScalarOrThrow(QStringLiteral("select 1 from %1 where %2=? limit 1").arg(table, column), {code})
        .isValid();
}

// The greatest tail the rule's maximum statement reads, each form answered from an index:
// the greatest code; the tail of the greatest code that starts with the prefix (a range on
// the code index; the column compares without regard to letter case, as LIKE does); the
// greatest last width characters (an expression index per width).
QVariant greatestTail(TShareDM1 &dm, const QString &table, const QString &column, const QString &prefix, int width,
                      bool notype)
{
    if (prefix.isEmpty())
        return dm.preparedScalarOrThrow(QStringLiteral("select max(%1) as maxbillcode from %2").arg(column, table));
    if (notype) {
        return dm.preparedScalarOrThrow(
            QStringLiteral("select substr(%1,%2) as maxbillcode from %3 where %1>=? and %1<? "
                           "order by %1 desc limit 1")
                .arg(column)
                .arg(sqlLength(prefix) + 1)
                .arg(table),
            {prefix, prefix + lastCharacter()});
    }
    // Without a code there is no tail; the server sorts nulls above every value.
    const QString tail = CodeTailExpression(dm.backend(), column, width);
    return dm.preparedScalarOrThrow(
        QStringLiteral("select %1 as maxbillcode from %2 where %1 is not null order by %1 desc limit 1")
            .arg(tail, table));
}

// The greatest serial of exactly width digits after the prefix; 0 when there is none. Scans
// the prefix's codes downwards from the highest such number, so normally one row.
qulonglong highestSerial(TShareDM1 &dm, const QString &table, const QString &column, const QString &prefix, int width)
{
    const int start = sqlLength(prefix) + 1;
    const QVariant tail = dm.preparedScalarOrThrow(
        QStringLiteral("select substr(%1,%2) from %3 where %1 between ? and ? and length(%1)=? "
                       "and %4 order by %1 desc limit 1")
            .arg(column)
            .arg(start)
            .arg(table, SqlDialect::digitsOnly(dm.backend(), QStringLiteral("substr(%1,%2)").arg(column).arg(start))),
        {prefix + QString(width, QLatin1Char('0')), prefix + QString(width, QLatin1Char('9')), start - 1 + width});
    return tail.isValid() ? tail.toString().toULongLong() : 0;
}

// The first free number at or after the serial that follows a number in use: steps doubling
// until a free one, then halves back to the first free one after a run of numbers in use.
QString firstFreeAfter(TShareDM1 &dm, const QString &table, const QString &column, const QString &prefix,
                       qulonglong serial, int width)
{
    const auto used = [&](qulonglong s) { return codeInUse(dm, table, column, prefix + formatSerial(s, width)); };
    if (!used(serial))
        return prefix + formatSerial(serial, width);
    qulonglong held = serial;
    qulonglong step = 1;
    qulonglong free = held + step;
    while (used(free)) {
        held = free;
        step *= 2;
        free = held + step;
    }
    while (free - held > 1) {
        const qulonglong mid = held + (free - held) / 2;
        (used(mid) ? held : free) = mid;
    }
    return prefix + formatSerial(free, width);
}

struct RuleRow
{
    BillNumberRule rule;
    QString table;
    QString column;
};

RuleRow readRule(TShareDM1 &dm, int ruleId)
{
    RuleRow r;
    {
        QSqlQuery &q = dm.preparedOrThrow(QStringLiteral("select * from xt_billconfig where billconfigid=?"), {ruleId});
        if (q.next())
            r.rule = BillNumberRuleFromRecord(q.record());
        q.finish();
    }
    // The table name comes from the rule row, never from a person; refuse anything else.
    r.table = r.rule.tablename.trimmed().toLower();
    r.column = NumberedColumn(r.table);
    if (r.column.isEmpty())
        throw DbError(QStringLiteral("编号规则 %1 的数据表无效：%2").arg(ruleId).arg(r.rule.tablename));
    return r;
}

// Where a rule keeps its highest issued serial, and that serial of a number: per prefix when
// the serial restarts with the date (the prefix is as long on every day), the digits after
// it; otherwise over the whole table, the serial NextCode reads from the last width
// characters. Nothing for a number of another form.
struct IssuedSerial
{
    QString prefix;
    qulonglong serial = 0;
};

std::optional<IssuedSerial> issuedSerialOf(const BillNumberRule &rule, const QString &code, const QDate &today)
{
    const int width = int(rule.startno.size());
    const QString prefix = BillNumberPrefix(rule, today);
    bool ok = false;
    if (rule.notype && !prefix.isEmpty()) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        const QString tail = code.mid(prefix.size());
        if (!digits.match(tail).hasMatch())
            return std::nullopt;
        const qulonglong serial = tail.toULongLong(&ok);
        return ok ? std::optional<IssuedSerial>({code.left(prefix.size()), serial}) : std::nullopt;
    }
    const QString tail = code.right(width);
    qsizetype start = tail.size();
    while (start > 0 && tail.at(start - 1) >= QLatin1Char('0') && tail.at(start - 1) <= QLatin1Char('9'))
        --start;
    const qulonglong serial = tail.mid(start).toULongLong(&ok);
    return ok ? std::optional<IssuedSerial>({QStringLiteral(""), serial}) : std::nullopt;
}

// Never null: the key column holds "" for the whole table.
QString issuedScope(const BillNumberRule &rule, const QString &prefix)
{
    return rule.notype ? prefix : QStringLiteral("");
}

// The highest serial issued under the scope; 0 when none was kept. A key lookup.
qulonglong highestIssued(TShareDM1 &dm, int ruleId, const QString &scope)
{
    return dm
        .preparedScalarOrThrow(QStringLiteral("select maxserial from xt_billmax where billconfigid=? and codeprefix=?"),
                               {ruleId, scope})
        .toULongLong();
}

void keepIssued(TShareDM1 &dm, int ruleId, const IssuedSerial &issued)
{
    dm.preparedOrThrow(QStringLiteral("insert into xt_billmax(billconfigid,codeprefix,maxserial)values(?,?,?) "
                                      "on conflict(billconfigid,codeprefix) do update set maxserial=excluded.maxserial "
                                      "where excluded.maxserial>xt_billmax.maxserial"),
                       {ruleId, issued.prefix, qint64(issued.serial)})
        .finish();
}

// The rule's number from the table alone (see NextCode).
QString nextFromTable(TShareDM1 &dm, const RuleRow &r, const QString &prefix)
{
    const int width = r.rule.startno.size();
    const QString &table = r.table;
    const QString &column = r.column;
    const QVariant max = greatestTail(dm, table, column, prefix, width, r.rule.notype);

    // The rule's own number, when it can be read and nobody holds it yet. A hand-typed code
    // can make the greatest tail unreadable ("ZHANG") or keep it below numbers already
    // handed out ("VIP02", "A01", a serial past 9999): the next free number of the rule then.
    const QString maxText = max.isNull() ? QString() : max.toString();
    qulonglong serial = 0;
    try {
        serial = NextSerial(maxText, width).toULongLong();
    } catch (const BillNumberError &) {
        return firstFreeAfter(dm, table, column, prefix, highestSerial(dm, table, column, prefix, width) + 1, width);
    }
    // Nothing the statement compares, or a greatest tail of just width digits followed by a
    // serial of the same width: the new number compares above every number the statement
    // saw, so nobody holds it.
    const QString next = formatSerial(serial, width);
    if (max.isNull() || (isSerialOfWidth(maxText, width) && next.size() == width))
        return prefix + next;
    return firstFreeAfter(dm, table, column, prefix, serial, width);
}

} // namespace

QString CodeTailExpression(Backend backend, const QString &column, int width)
{
    // citext compares without case, but an expression over it is plain text on the server.
    if (backend == Backend::Postgresql)
        return QStringLiteral("lower(%1)").arg(SqlDialect::tail(backend, column, width));
    return SqlDialect::tail(backend, column, width) + QStringLiteral(" collate nocase");
}

QString NumberedColumn(const QString &table)
{
    const QString t = table.trimmed().toLower();
    if (t == QStringLiteral("ss_sale"))
        return QStringLiteral("billcode");
    if (t == QStringLiteral("aa_goods") || t == QStringLiteral("aa_company") || t == QStringLiteral("aa_staff"))
        return QStringLiteral("tablecode");
    return {};
}

BillNumberRule BillNumberRuleFromRecord(const QSqlRecord &r)
{
    BillNumberRule rule;
    rule.billmark = r.value(QStringLiteral("billmark")).toString();
    rule.codetype = r.value(QStringLiteral("codetype")).toString();
    rule.separator = r.value(QStringLiteral("separator")).toString();
    rule.startno = r.value(QStringLiteral("startno")).toString();
    rule.tablename = r.value(QStringLiteral("tablename")).toString();
    rule.dateseparator = r.value(QStringLiteral("dateseparator")).toInt() != 0;
    rule.notype = r.value(QStringLiteral("notype")).toInt() != 0;
    return rule;
}

bool ReadsGreatestTail(const BillNumberRule &rule)
{
    // Every date form puts the year into the prefix, so any day tells whether it is empty.
    return !rule.notype && !BillNumberPrefix(rule, QDate(2000, 1, 1)).isEmpty();
}

QString NextCode(TShareDM1 &dm, int ruleId, const QDate &today)
{
    const RuleRow r = readRule(dm, ruleId);
    const QString prefix = BillNumberPrefix(r.rule, today);
    const QString code = nextFromTable(dm, r, prefix);
    // A number issued once stays issued after its receipt is deleted.
    const qulonglong issued = highestIssued(dm, ruleId, issuedScope(r.rule, prefix));
    if (issued == 0)
        return code;
    const std::optional<IssuedSerial> mine = issuedSerialOf(r.rule, code, today);
    if (mine && mine->serial > issued)
        return code;
    return firstFreeAfter(dm, r.table, r.column, prefix, issued + 1, r.rule.startno.size());
}

void NoteCodeIssued(TShareDM1 &dm, int ruleId, const QString &code, const QDate &today)
{
    const RuleRow r = readRule(dm, ruleId);
    if (const std::optional<IssuedSerial> issued = issuedSerialOf(r.rule, code, today))
        keepIssued(dm, ruleId, *issued);
}

bool CodeIsFresh(TShareDM1 &dm, int ruleId, const QString &code, const QDate &today)
{
    const RuleRow r = readRule(dm, ruleId);
    if (codeInUse(dm, r.table, r.column, code))
        return false;
    const std::optional<IssuedSerial> mine = issuedSerialOf(r.rule, code, today);
    return !mine || mine->serial > highestIssued(dm, ruleId, mine->prefix);
}

void NoteCodesInUse(TShareDM1 &dm, int ruleId)
{
    const RuleRow r = readRule(dm, ruleId);
    const QDate today = QDate::currentDate();
    QHash<QString, qulonglong> highest;
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select %1 from %2").arg(r.column, r.table));
    while (q.next()) {
        if (const std::optional<IssuedSerial> issued = issuedSerialOf(r.rule, q.value(0).toString(), today)) {
            qulonglong &kept = highest[issued->prefix.toLower()];
            kept = std::max(kept, issued->serial);
        }
    }
    q.finish();
    // Prefixes compare without case, as the numbers do.
    for (auto it = highest.cbegin(); it != highest.cend(); ++it)
        keepIssued(dm, ruleId, {it.key(), it.value()});
}

namespace {

void execOrThrow(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        throw DbError(q.lastError(), sql);
}

} // namespace

void SyncCodeTailIndexes(QSqlDatabase db)
{
    const Backend backend = BackendOf(db);
    QSqlQuery q(db);
    QSet<QString> wanted;
    QList<std::pair<QString, QString>> create; // name, statement
    execOrThrow(
        q,
        QStringLiteral("select billmark,codetype,separator,startno,tablename,dateseparator,notype from xt_billconfig"));
    while (q.next()) {
        BillNumberRule rule = BillNumberRuleFromRecord(q.record());
        rule.tablename = rule.tablename.trimmed().toLower();
        const QString column = NumberedColumn(rule.tablename);
        const int width = int(rule.startno.size());
        if (column.isEmpty() || !ReadsGreatestTail(rule) || width < kMinSerialWidth || width > kMaxSerialWidth)
            continue;
        const QString name = QStringLiteral("ix_%1_tail%2").arg(rule.tablename).arg(width);
        if (!wanted.contains(name)) {
            wanted.insert(name);
            create.append({name,
                           QStringLiteral("create index %1 on %2(%3)")
                               .arg(name, rule.tablename, CodeTailExpression(backend, column, width))});
        }
    }
    QStringList drop;
    QSet<QString> existing;
    execOrThrow(
        q,
        backend == Backend::Postgresql
            ? QStringLiteral("select indexname from pg_indexes where schemaname=current_schema() "
                             "and indexname ~ '^ix_.*_tail[0-9]$'")
            : QStringLiteral("select name from sqlite_master where type='index' and name glob 'ix_*_tail[0-9]'"));
    while (q.next()) {
        existing.insert(q.value(0).toString());
        if (!wanted.contains(q.value(0).toString()))
            drop << QStringLiteral("drop index %1").arg(q.value(0).toString());
    }
    q.finish();
    // Only the missing ones: on a server even an existing index waits for the table's lock.
    for (const QString &sql : drop)
        execOrThrow(q, sql);
    for (const auto &[name, sql] : create) {
        if (!existing.contains(name))
            execOrThrow(q, sql);
    }
}

} // namespace qelvo
