#pragma once

#include "codes/BillNumbers.h"

#include <QDate>
#include <QString>

namespace qelvo {

// The sample number shown beside a numbering rule: the mark, the date part of the
// day and the start number, joined by the separator (no date part for "自定义").
QString BillNumberExample(const BillNumberRule &rule, const QDate &today);

} // namespace qelvo
