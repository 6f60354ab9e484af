#pragma once

#include "printing/report/ReportTemplate.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QSpinBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace qelvo::report {

class DesignerModel;

// The properties of the selected object (or of the current band, or a summary of the
// page when nothing is selected). Every change is one undo step of the model; typing into
// the text field is one step per object until something else is edited.
class DesignerPropertyPanel : public QWidget
{
    Q_OBJECT
public:
    explicit DesignerPropertyPanel(DesignerModel *model, QWidget *parent = nullptr);

    // Puts the cursor into the text field of the selected object.
    void focusText();
    // The field and function pickers, filled when they open.
    QMenu *fieldMenu() const { return m_fieldMenu; }
    QMenu *functionMenu() const { return m_functionMenu; }
    // Inserts into the text field at the cursor; back moves the cursor that many
    // characters back from the end of the insertion.
    void insertIntoText(const QString &text, int back = 0);

Q_SIGNALS:
    void pageSetupRequested();

private:
    void refresh();
    void refreshObject(const ReportObject &o);
    void refreshBand(const ReportBand &b);
    void refreshPage();
    void applyObject(const QString &text, const std::function<void(ReportObject &)> &change,
                     const QString &mergeKey = QString());
    void applyBand(const QString &text, const std::function<void(ReportBand &)> &change);
    void renameObject();
    void renameBand();
    bool nameInUse(const QString &name) const;
    void fillFieldMenu();
    void fillFunctionMenu();
    QColor pickColor(const QColor &initial, const QString &title);
    QWidget *buildObjectForm();
    QWidget *buildBandForm();
    QWidget *buildPageForm();

    DesignerModel *m_model;
    bool m_updating = false;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_multiLabel = nullptr;

    // Object form
    QFormLayout *m_objectForm = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_type = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QWidget *m_textRow = nullptr;
    QMenu *m_fieldMenu = nullptr;
    QMenu *m_functionMenu = nullptr;
    QWidget *m_pictureRow = nullptr;
    QLineEdit *m_picture = nullptr;
    QCheckBox *m_keepAspect = nullptr;
    QComboBox *m_barcodeType = nullptr;
    QCheckBox *m_barcodeText = nullptr;
    QWidget *m_fontRow = nullptr;
    QFontComboBox *m_fontFamily = nullptr;
    QDoubleSpinBox *m_fontSize = nullptr;
    QWidget *m_fontStyleRow = nullptr;
    QCheckBox *m_bold = nullptr;
    QCheckBox *m_italic = nullptr;
    QCheckBox *m_underline = nullptr;
    QToolButton *m_fontColor = nullptr;
    QComboBox *m_hAlign = nullptr;
    QComboBox *m_vAlign = nullptr;
    QCheckBox *m_wordWrap = nullptr;
    QCheckBox *m_shrinkToFit = nullptr;
    QWidget *m_textFitRow = nullptr;
    QWidget *m_frameRow = nullptr;
    QCheckBox *m_frameLeft = nullptr;
    QCheckBox *m_frameTop = nullptr;
    QCheckBox *m_frameRight = nullptr;
    QCheckBox *m_frameBottom = nullptr;
    QWidget *m_lineRow = nullptr;
    QDoubleSpinBox *m_frameWidth = nullptr;
    QToolButton *m_frameColor = nullptr;
    QWidget *m_fillRow = nullptr;
    QCheckBox *m_fillOn = nullptr;
    QToolButton *m_fillColor = nullptr;
    QDoubleSpinBox *m_x = nullptr;
    QDoubleSpinBox *m_y = nullptr;
    QDoubleSpinBox *m_width = nullptr;
    QDoubleSpinBox *m_height = nullptr;
    QCheckBox *m_visible = nullptr;

    // Band form
    QLineEdit *m_bandName = nullptr;
    QLabel *m_bandType = nullptr;
    QDoubleSpinBox *m_bandHeight = nullptr;
    QComboBox *m_bandDataset = nullptr;
    QSpinBox *m_bandBlankRows = nullptr;
    QCheckBox *m_bandVisible = nullptr;
    QWidget *m_bandDatasetRow = nullptr;
    QFormLayout *m_bandForm = nullptr;

    // Page summary
    QLabel *m_pageSummary = nullptr;
};

} // namespace qelvo::report
