#pragma once

#include <QDialog>
#include <functional>

class QPushButton;
class QVBoxLayout;

namespace qelvo {

// The edit dialog pattern of the catalogues: record buttons that walk the list, "save as
// new", "save and close", "cancel", and the unsaved-changes question on any other close.
class RecordEditDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { New = 0, Edit = 1 };

    // How the dialog walks and updates the list it was opened from.
    struct ListAccess
    {
        std::function<int()> currentRow;
        std::function<int()> rowCount;
        std::function<void(int)> selectRow;
        // After a save: refresh the list and select the row with this key.
        std::function<void(qint64)> showKey;
    };

    Mode mode() const { return m_mode; }

    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *saveNewButton() const { return m_saveNew; }
    QPushButton *saveExitButton() const { return m_saveExit; }
    QPushButton *cancelButton() const { return m_cancel; }

    void reject() override;

protected:
    RecordEditDialog(Mode mode, ListAccess list, QWidget *parent);

    // Call once the fields are built (from the subclass constructor).
    void setUpFields(QLayout *fields);
    // Fill the fields for the mode (new: empty; edit: the list's current row).
    void start();

    virtual void clearFields() = 0;
    virtual void loadRow(int row) = 0;
    virtual bool isDirty() const = 0;
    // Shows its own messages; returns the saved key, or 0 when nothing was saved.
    virtual qint64 saveRecord(Mode mode) = 0;
    // The field that gets the focus after loading.
    virtual QWidget *firstField() const = 0;

    void setMode(Mode mode) { m_mode = mode; }
    const ListAccess &list() const { return m_list; }
    // Focus the first enabled save button (end of the Enter chain).
    void focusSaveButtons();

private:
    bool save(Mode mode);
    // True when the dialog may leave the current record (saved, discarded or unchanged).
    bool maybeSave();
    void move(int delta);

    Mode m_mode;
    ListAccess m_list;
    QVBoxLayout *m_layout = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_saveNew = nullptr;
    QPushButton *m_saveExit = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_cancelled = false;
};

} // namespace qelvo
