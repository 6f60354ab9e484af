#pragma once

#include <QLineEdit>
#include <QPointer>

class QFrame;
class QStandardItemModel;
class QTreeView;

namespace qelvo {

class TShareDM1;

// The category box of the room and customer dialogs with its drop-down tree: a click on
// the box opens or closes the tree, typing opens it and forgets the chosen category, a
// double click on a node chooses it ("全部" chooses none), a click elsewhere closes it,
// and leaving the box without a chosen category empties it.
class CategoryPicker : public QLineEdit
{
    Q_OBJECT
public:
    explicit CategoryPicker(QWidget *parent = nullptr);
    ~CategoryPicker() override;

    // The category table the tree shows; loads it.
    void setSource(TShareDM1 *dm, const QString &table, const QString &keyColumn);
    void reload();

    // 0 when no category is chosen.
    qint64 chosenKey() const { return m_key; }
    void setChosen(qint64 key, const QString &name);

    QFrame *panel() const { return m_panel; }
    QTreeView *treeView() const { return m_tree; }
    QStandardItemModel *treeModel() const { return m_model; }
    bool isPanelVisible() const;
    void showPanel();
    void hidePanel();
    // Chooses the node at index (as a double click does).
    void chooseIndex(const QModelIndex &index);

Q_SIGNALS:
    void categoryChosen(qint64 key);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placePanel();
    void onTextEdited(const QString &text);
    void moveCurrent(int delta);

    TShareDM1 *m_dm = nullptr;
    QString m_table;
    QString m_keyColumn;
    qint64 m_key = 0;
    QPointer<QFrame> m_panel;
    QTreeView *m_tree = nullptr;
    QStandardItemModel *m_model = nullptr;
};

} // namespace qelvo
