#pragma once

#include <QString>

namespace qelvo {

// Mnemonic code of a name: the pinyin initial of every GB2312 Chinese character, ASCII kept as typed,
// other characters kept as themselves. The code is cut to 255 bytes of code page 936.
QString PinyinInitials(const QString &text);

} // namespace qelvo
