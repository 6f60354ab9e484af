#pragma once

#include <QByteArray>

class QApplication;
class QString;
class QTranslator;

namespace qelvo {

// Qt's file dialogs write sizes and dates in the desktop's region ("13 Dec"); this program
// speaks Chinese whatever the region. Made before the QApplication, released after it: Qt
// keeps the Chinese region, while child processes and the C library get the desktop's back.
class ChineseSystemLocale
{
public:
    ChineseSystemLocale();
    void release();

private:
    bool m_hadValue;
    QByteArray m_value;
};

// Qt's own translations (qtbase_zh_CN), so standard buttons and dialogs read "确定",
// "取消", "是", "否", file dialogs "文件夹"… Null when the translation file is not installed; the translator
// belongs to the application.
QTranslator *LoadQtTranslations(QApplication &app);

// Message boxes are laid out around their text; the window manager then has too little
// room for the title next to its buttons ("提…"). Widens every box that shows up so its
// title stays whole.
void KeepMessageBoxTitlesWhole(QApplication &app);

// Width a message box needs for this title as the window manager shows it (with the
// program's name after it) and for the window manager's buttons.
int MessageBoxWidthForTitle(const QString &title);

// Both of the above; called once at start-up.
void SetUpStandardDialogs(QApplication &app);

} // namespace qelvo
