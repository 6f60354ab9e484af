#pragma once

#include <QString>

namespace qelvo {

// Evaluates an arithmetic text of numbers, ( ) [ ] { } and + - * / by rewriting it:
// parentheses innermost first, then * and / left to right, then + and - left to right.
// Returns the value in general format (see FormatGeneral) or one of the "公式错误..." texts;
// never throws.
QString EvalFormula(const QString &f);

} // namespace qelvo
