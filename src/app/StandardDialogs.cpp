#include "app/StandardDialogs.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <clocale>
#include <langinfo.h>

namespace qelvo {

namespace {

// Room for the window manager's icon, close/minimise buttons and the title's margins.
constexpr int kTitleBarReserve = 170;
constexpr int kMinimumBoxWidth = 260;

class TitleFitter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Show reaches the filter before QMessageBox fixes its size from the layout, so a
        // wider label makes the whole box wider.
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                    const int needed = MessageBoxWidthForTitle(box->windowTitle());
                    const int others = box->minimumSizeHint().width() - label->minimumSizeHint().width();
                    label->setMinimumWidth(qMax(label->minimumWidth(), needed - qMax(others, 0)));
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Qt moved the file icon texts ("Folder", "Drive"…) to a context its Chinese translation does
// not have yet; the file dialog's context holds the same words.
class QtTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        QString text = QTranslator::translate(context, sourceText, disambiguation, n);
        if (text.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0)
            text = QTranslator::translate("QFileDialog", sourceText, nullptr, n);
        return text;
    }
};

const char *const kLocaleVariable = "LC_ALL";

} // namespace

ChineseSystemLocale::ChineseSystemLocale()
    : m_hadValue(qEnvironmentVariableIsSet(kLocaleVariable))
    , m_value(qgetenv(kLocaleVariable))
{
    qputenv(kLocaleVariable, "zh_CN.UTF-8");
}

void ChineseSystemLocale::release()
{
    // Qt reads the region once; child processes and the C library keep the desktop's.
    (void)QLocale::system();
    if (m_hadValue)
        qputenv(kLocaleVariable, m_value);
    else
        qunsetenv(kLocaleVariable);
    setlocale(LC_ALL, "");
    if (qstrcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        setlocale(LC_CTYPE, "C.UTF-8"); // as Qt itself does on a desktop without a UTF-8 locale
}

QTranslator *LoadQtTranslations(QApplication &app)
{
    auto *translator = new QtTranslator(&app);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QApplication::installTranslator(translator);
    return translator;
}

int MessageBoxWidthForTitle(const QString &title)
{
    // The platform puts the program's name after every window title.
    QString shown = title;
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && !title.endsWith(program))
        shown += QStringLiteral(" \u2014 ") + program;
    const QFontMetrics fm(QApplication::font("QMdiSubWindowTitleBar"));
    return qMax(kMinimumBoxWidth, fm.horizontalAdvance(shown) + kTitleBarReserve);
}

void KeepMessageBoxTitlesWhole(QApplication &app)
{
    app.installEventFilter(new TitleFitter(&app));
}

void SetUpStandardDialogs(QApplication &app)
{
    LoadQtTranslations(app);
    KeepMessageBoxTitlesWhole(app);
}

} // namespace qelvo
