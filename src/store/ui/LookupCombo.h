#pragma once

#include "widgets/DropDownField.h"

#include <QSqlRecord>
#include <QStringList>

class QSqlQueryModel;
class QTableView;

namespace qelvo {

class TShareDM1;

// An editable field with a result list under it: typing searches the catalogue (every
// search column "like %text%"), Down/Up walk the results, Enter or a click picks one,
// Enter with the list hidden moves on. The list is a child of the window, so it never
// takes the keyboard away from the field.
class LookupCombo : public DropDownField
{
    Q_OBJECT

public:
    explicit LookupCombo(TShareDM1 &dm, QWidget *parent = nullptr);
    ~LookupCombo() override;

    // "select * from table [where c1 like ? or ...] order by orderBy"; shown are resultColumns
    // under their captions.
    void setSearch(const QString &table, const QStringList &searchColumns, const QString &orderBy,
                   const QStringList &resultColumns, const QStringList &resultCaptions = {});
    void setPopupAbove(bool above) { m_popupAbove = above; }
    // Show the list above the field when this many pixels or fewer remain below it.
    void setFlipBelowPixels(int pixels) { m_flipBelow = pixels; }

    QString text() const;
    void setText(const QString &text);
    void setMaxLength(int length);

    bool isPopupVisible() const;
    void showResults(); // runs the search for the current text and shows the list
    void hidePopup();
    int resultCount() const;
    // The text the shown results were searched for (a null string before any search).
    QString searchedText() const { return m_searchedText; }
    QTableView *resultView() const { return m_view; }

Q_SIGNALS:
    void picked(const QSqlRecord &record);
    void enterPressed(); // Enter with the list hidden (or an empty list)
    void textChanged(const QString &text);
    void focusLeft();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void search(const QString &text);
    void placePopup();
    void pick(int row);
    void moveCurrent(int delta);

    TShareDM1 &m_dm;
    QLineEdit *m_edit = nullptr;
    QTableView *m_view = nullptr;
    QSqlQueryModel *m_model = nullptr;
    QString m_table;
    QStringList m_searchColumns;
    QString m_orderBy;
    QStringList m_resultColumns;
    QStringList m_resultCaptions;
    bool m_popupAbove = false;
    int m_flipBelow = -1;
    bool m_settingText = false;
    QString m_searchedText;
};

} // namespace qelvo
