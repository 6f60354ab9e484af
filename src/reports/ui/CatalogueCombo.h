#pragma once

#include <QComboBox>

namespace qelvo {

class TShareDM1;

// An editable drop-down of catalogue names, read through OpenSelect when it is first
// opened; what was typed stays.
class CatalogueCombo : public QComboBox
{
    Q_OBJECT

public:
    CatalogueCombo(TShareDM1 &dm, QString table, QString field, QString condition, QString order,
                   QWidget *parent = nullptr);

    void showPopup() override;

private:
    TShareDM1 &m_dm;
    QString m_table, m_field, m_condition, m_order;
    bool m_filled = false;
};

} // namespace qelvo
