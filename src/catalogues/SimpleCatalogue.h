#pragma once

#include "catalogues/CatalogueSaveResult.h"

#include <QList>
#include <QString>

namespace qelvo {

class TShareDM1;

// The three flat name lists that feed the receipt entry drop-downs.
enum class CatalogueKind { Units, PaymentMethods, Remarks };

// What differs between the flat catalogues; everything else is shared.
struct CatalogueDescriptor
{
    CatalogueKind kind;
    QString table; // "aa_unit"
    QString keyColumn; // "unitid"
    QString listCaption; // list screen title, "收费单位"
    QString nameCaption; // first list column, "单位"
    QString dialogCaption; // edit dialog title, "单位资料"
    QString nameLabel; // "单位："
    QString emptyNameMessage;
    QString duplicateMessage;
};

const CatalogueDescriptor &DescriptorOf(CatalogueKind kind);

struct CatalogueRow
{
    qint64 key = 0;
    QString name;
    QString namecode;
};

// Load, check and write one flat catalogue. Names are stored exactly as typed; every
// typed value reaches SQL as a bound parameter.
class SimpleCatalogue
{
public:
    SimpleCatalogue(TShareDM1 &dm, CatalogueKind kind);

    const CatalogueDescriptor &descriptor() const { return m_desc; }

    // Every row ordered "name asc"; throws DbError.
    QList<CatalogueRow> load();

    // The edit dialog's saves, through the catalogue's writer (NamedRowWriter): inserts row
    // with a new key (stored in row.key on success), the mnemonic as given.
    CatalogueSaveResult insert(CatalogueRow &row);
    // Writes only the columns of row that differ from original; the key is original.key.
    CatalogueSaveResult update(CatalogueRow &row, const CatalogueRow &original);
    // The text the screens show for a failed save (empty for success).
    QString messageFor(CatalogueSaveResult result) const;

    bool remove(qint64 key);
    bool removeAll();

private:
    TShareDM1 &m_dm;
    const CatalogueDescriptor &m_desc;
};

} // namespace qelvo
