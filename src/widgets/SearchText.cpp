/*
 * Bounds a search field to kSearchTextMaxLength and gives it a validator, owned by the field, that
 * refuses any text containing U+0000.
 */
#include "widgets/SearchText.h"

#include <QLineEdit>
#include <QValidator>

namespace qelvo {

namespace {

class NoNulValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &) const override { return input.contains(QChar(0)) ? Invalid : Acceptable; }
};

} // namespace

void LimitSearchText(QLineEdit *edit)
{
    if (!edit)
        return;
    edit->setMaxLength(kSearchTextMaxLength);
    edit->setValidator(new NoNulValidator(edit));
}

} // namespace qelvo
