#pragma once

#include "catalogues/CatalogueSaveResult.h"
#include "catalogues/RoomsCustomers.h"
#include "catalogues/SimpleCatalogue.h"

#include <QString>

#include <memory>

namespace qelvo {

class TShareDM1;
class WriterStatementSet;

// The one place that writes rows of units, payment methods, remarks, rooms and customers:
// the edit dialogs, a receipt's save and the import all come here, so what counts as
// "already there", the keys, the numbering of an empty code and the mnemonic are decided
// once. Letter case never tells two rows apart: the name and code columns compare without
// case (ASCII letters), so every "already there" below is case-blind.

// How a writer runs its statements. Shared: the data module's, prepared once per
// connection (a dialog, a receipt). Own: statements of the writer's own, which on SQLite
// bind straight into the library (an import of many rows).
enum class WriterStatements { Shared, Own };

// The mnemonic of a new row: as the caller gives it (a dialog fills its box itself), or
// the initials of the name when the caller gives none.
enum class MnemonicRule { AsGiven, InitialsWhenEmpty };

// Units, payment methods and remarks: a name, its mnemonic and a key. A row is already there
// when one of the same name is, the name taken as typed (never trimmed).
class NamedRowWriter
{
public:
    NamedRowWriter(TShareDM1 &dm, CatalogueKind kind, WriterStatements statements = WriterStatements::Shared);
    ~NamedRowWriter();

    const CatalogueDescriptor &descriptor() const { return m_desc; }

    // Throws DbError.
    bool exists(const QString &name);
    // Inside the caller's transaction: the key from NextTableKey, the initials of the name
    // when namecode is empty. Returns the key; throws DbError.
    qint64 insert(const QString &name, const QString &namecode = QString());
    // A receipt's road: the row is created unless the name is empty or already there.
    // Throws DbError.
    void ensure(const QString &name);

    // The edit dialog's and the import's road: an empty name and one already there are
    // refused; the insert runs in a transaction of its own (a savepoint inside an open one)
    // and row.key holds the new key.
    CatalogueSaveResult add(CatalogueRow &row, MnemonicRule mnemonic);
    // Writes only the columns of row that differ from original; a changed name is checked
    // as a new one is. The key is original.key.
    CatalogueSaveResult update(CatalogueRow &row, const CatalogueRow &original);

private:
    TShareDM1 &m_dm;
    const CatalogueDescriptor &m_desc;
    std::unique_ptr<WriterStatementSet> m_statements;
    QString m_existsSql;
    QString m_insertSql;
};

// Rooms and customers. The catalogue's own roads (edit dialog, import) find a row already
// there by its code (tablecode), trimmed; a receipt finds its room by the number as typed and
// its customer by the name as typed. Options say which; the defaults are the edit dialog's.
class RecordRowWriter
{
public:
    struct Options
    {
        enum class Match { Code, Name };
        Match match = Match::Code;
        // The code is trimmed before it is looked up and stored.
        bool trimCode = true;
        // An empty code is looked up too (the dialog) or left to the numbering (the import).
        bool lookUpEmptyCode = true;
        MnemonicRule mnemonic = MnemonicRule::AsGiven;
        // An empty code takes the next number of the catalogue's rule; with this set it also
        // steps over numbers that read as one in use ("0303" beside "303").
        bool numberUnlikeAnyInUse = false;
        WriterStatements statements = WriterStatements::Shared;
    };

    // The options of each road.
    static Options dialogOptions() { return {}; }
    static Options importOptions();
    static Options receiptOptions(RecordCatalogueKind kind);

    RecordRowWriter(TShareDM1 &dm, RecordCatalogueKind kind, const Options &options = dialogOptions());
    ~RecordRowWriter();

    const RecordCatalogueDescriptor &descriptor() const { return m_desc; }

    // The code as this road stores it (trimmed or as typed).
    QString codeOf(const CatalogueRecord &record) const;
    // Throws DbError.
    bool codeInUse(const QString &code);
    // True when a row matching record by the road's rule is there; an empty code (unless
    // the road looks it up) and an empty name are never there. Throws DbError.
    bool exists(const CatalogueRecord &record);

    // Inside the caller's transaction: every column of the catalogue (texts record does not
    // hold stay null), an empty code numbered by the catalogue's rule, the key from
    // NextTableKey or the open key block. record then holds the code and the key. Throws
    // DbError or BillNumberError.
    void insert(CatalogueRecord &record);
    // A receipt's road: the row is created unless it is already there (or its identifying
    // value is empty). True when it was created. Throws DbError or BillNumberError.
    bool ensure(CatalogueRecord &record);

    // The edit dialog's road. New when record.key is 0: refused when the code is in use,
    // inserted in one transaction. Otherwise only the columns that differ from original are
    // written, a changed code checked first. An empty code when editing and an empty
    // required name are refused. The price is corrected to 0 when negative.
    CatalogueSaveResult save(CatalogueRecord &record, const CatalogueRecord &original);

    // Keys for many rows in one transaction: the numbers NextTableKey would give row by
    // row, with one write of the counter per block. end() before the transaction commits.
    void beginKeyBlock();
    void endKeyBlock();

private:
    QString freshCode();
    QString unlikeAnyInUse(const QString &generated);
    qint64 nextKey();

    TShareDM1 &m_dm;
    const RecordCatalogueDescriptor &m_desc;
    Options m_options;
    std::unique_ptr<WriterStatementSet> m_statements;
    QString m_codeSql;
    QString m_nameSql;
    QString m_insertSql;
    bool m_keyBlock = false;
    qint64 m_blockStart = 0;
    qint64 m_blockLast = 0;
};

} // namespace qelvo
