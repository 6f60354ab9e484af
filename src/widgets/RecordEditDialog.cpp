/*
 * Implements the shared button behaviour of record edit dialogs. Subclasses supply the fields
 * through the pure virtuals and reach the list through ListAccess callbacks. A subclass builds its
 * fields, then calls setUpFields and start. Saves go through saveRecord, and a nonzero key is
 * passed to showKey. Moving to another row or closing asks about unsaved changes through
 * maybeSave, unless cancel was pressed.
 */
#include "widgets/RecordEditDialog.h"

#include "widgets/Messages.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvo {

RecordEditDialog::RecordEditDialog(Mode mode, ListAccess list, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_list(std::move(list))
{
    m_previous = new QPushButton(QStringLiteral("前一记录(&B)"), this);
    m_next = new QPushButton(QStringLiteral("后一记录(&N)"), this);
    m_saveNew = new QPushButton(QStringLiteral("保存新增(&S)"), this);
    m_saveExit = new QPushButton(QStringLiteral("保存退出(&A)"), this);
    m_cancel = new QPushButton(QStringLiteral("取消退出(&C)"), this);
    for (QPushButton *b : {m_previous, m_next, m_saveNew, m_saveExit, m_cancel})
        b->setAutoDefault(false);

    connect(m_previous, &QPushButton::clicked, this, [this] { move(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { move(1); });
    connect(m_saveNew, &QPushButton::clicked, this, [this] {
        // Save as new always saves in New mode, even from an edited record; the dialog then stays
        // open, empty, ready for the next record.
        if (save(Mode::New)) {
            m_mode = Mode::New;
            clearFields();
            firstField()->setFocus();
        }
    });
    connect(m_saveExit, &QPushButton::clicked, this, [this] {
        if (save(m_mode))
            accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Calling QDialog::reject directly bypasses the override's question, and m_cancelled makes
        // any later maybeSave return true at once.
        m_cancelled = true;
        QDialog::reject();
    });
}

void RecordEditDialog::setUpFields(QLayout *fields)
{
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addStretch(1);
    buttons->addWidget(m_saveNew);
    buttons->addWidget(m_saveExit);
    buttons->addWidget(m_cancel);
    m_layout = new QVBoxLayout(this);
    m_layout->addLayout(fields);
    m_layout->addLayout(buttons);
}

void RecordEditDialog::start()
{
    // Edit mode with no current row, whether the callback is missing or returns a negative row,
    // falls back to New with empty fields.
    if (m_mode == Mode::Edit && m_list.currentRow && m_list.currentRow() >= 0)
        loadRow(m_list.currentRow());
    else {
        m_mode = Mode::New;
        clearFields();
    }
    firstField()->setFocus();
}

void RecordEditDialog::focusSaveButtons()
{
    for (QPushButton *b : {m_saveNew, m_saveExit, m_cancel}) {
        if (b->isEnabled()) {
            b->setFocus();
            return;
        }
    }
}

bool RecordEditDialog::save(Mode mode)
{
    const qint64 key = saveRecord(mode);
    if (key == 0)
        return false;
    if (m_list.showKey)
        m_list.showKey(key);
    return true;
}

bool RecordEditDialog::maybeSave()
{
    if (m_cancelled || !isDirty())
        return true;
    // The save button of the current mode decides: when it is disabled the record cannot be saved
    // anyway, so leaving is allowed without asking.
    QPushButton *saveButton = m_mode == Mode::New ? m_saveNew : m_saveExit;
    if (!saveButton->isEnabled())
        return true;
    const auto answer = Ask(QStringLiteral("当前数据已更改，是否保存？"),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes, this);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::No)
        return true;
    return save(m_mode);
}

void RecordEditDialog::move(int delta)
{
    if (!m_list.rowCount || m_list.rowCount() == 0)
        return;
    const int current = m_list.currentRow ? m_list.currentRow() : -1;
    // With no current row, both previous and next go to row 0. Example: current 0 and delta -1
    // give target -1, which returns without moving.
    const int target = current < 0 ? 0 : current + delta;
    if (target < 0 || target >= m_list.rowCount())
        return;
    // The question is asked only after the bounds check, so pressing past either end of the list
    // never asks.
    if (!maybeSave())
        return;
    m_list.selectRow(target);
    m_mode = Mode::Edit;
    loadRow(target);
    firstField()->setFocus();
}

void RecordEditDialog::reject()
{
    if (!maybeSave())
        return;
    QDialog::reject();
}

} // namespace qelvo
