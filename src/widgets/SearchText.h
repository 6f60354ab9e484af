#pragma once

class QLineEdit;

namespace qelvo {

// The longest search text a field takes. Far above any name, number or remark searched for,
// far below what makes a LIKE pattern too long for the database.
inline constexpr int kSearchTextMaxLength = 100;

// A field whose text becomes a LIKE search: bounded to kSearchTextMaxLength, and a character
// U+0000 (which ends the pattern early, so that it matches every row) is refused as typed or
// pasted.
void LimitSearchText(QLineEdit *edit);

} // namespace qelvo
