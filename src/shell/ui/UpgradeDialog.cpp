/*
 * Runs the online upgrade check and shows its result. RunUpgradeCheck shows a busy hint and runs
 * CheckForUpgrade in the background with the configured URL and the running version. If a newer
 * version is reported, it opens a modal UpgradeDialog; any other outcome or an error becomes a
 * message. UpgradeDialog shows the new version and its notes, with a button that opens the
 * download page; ReleaseNotesWindow shows the shipped release notes read-only.
 */
#include "shell/ui/UpgradeDialog.h"

#include "store/BackgroundWork.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/ShippedFiles.h"
#include "widgets/BusyHint.h"
#include "widgets/Messages.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvo {

UpgradeDialog::UpgradeDialog(const UpgradeInfo &info, QWidget *parent)
    : QDialog(parent)
    , m_info(info)
{
    setWindowTitle(QStringLiteral("在线升级"));
    auto *layout = new QVBoxLayout(this);
    QString heading = QStringLiteral("发现新版本：") + info.version;
    // The bracketed date is appended only when the check supplied a non-empty one.
    if (!info.date.isEmpty())
        heading += QStringLiteral("（") + info.date + QStringLiteral("）");
    auto *title = new QLabel(heading, this);
    // Plain text format keeps the version text from the check from being read as rich text.
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    auto *current = new QLabel(QStringLiteral("当前版本：") + QString::fromUtf8(kVersionText)
                                   + QStringLiteral("。请从下载页面获取新版本的安装包。"),
                               this);
    current->setTextFormat(Qt::PlainText);
    layout->addWidget(current);
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setReadOnly(true);
    m_notes->setPlainText(info.notes);
    layout->addWidget(m_notes);
    auto *buttons = new QDialogButtonBox(this);
    m_download = buttons->addButton(QStringLiteral("打开下载页面"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(m_download, &QPushButton::clicked, this, [this] {
        if (!QDesktopServices::openUrl(m_info.downloadPage))
            ShowInfo(QStringLiteral("无法打开下载页面：") + m_info.downloadPage.toString(), this);
        // The dialog accepts even when the page could not be opened, after showing the operator
        // the page address.
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(520, 380);
}

void RunUpgradeCheck(QWidget *parent, const std::function<void()> &done)
{
    const QString url = UpgradeCheckUrl();
    const QString current = QString::fromUtf8(kVersionText);
    ShowBusyHint(QStringLiteral("正在检查新版本，请稍候......"));
    // The work lambda captures only copies of the URL and the version, not the parent widget.
    RunInBackground(
        parent, [url, current] { return CheckForUpgrade(url, current); },
        [parent, done](const UpgradeCheckResult &result) {
            HideBusyHint();
            // Every outcome other than Newer is shown as a message built by UpgradeMessage.
            if (result.outcome == UpgradeOutcome::Newer) {
                UpgradeDialog dialog(result.info, parent);
                dialog.exec();
            } else {
                ShowInfo(UpgradeMessage(result), parent);
            }
            if (done)
                done();
        },
        [parent, done](const std::exception_ptr &error) {
            // A failure raised by the check is logged and shown as an error; as on success, the
            // busy hint is hidden first and done still runs.
            HideBusyHint();
            ShowError(LogException(error), parent);
            if (done)
                done();
        });
}

ReleaseNotesWindow::ReleaseNotesWindow(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("升级日志"));
    // The window deletes itself when closed, so a caller can open it without keeping a pointer to
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    m_view = new QPlainTextEdit(this);
    m_view->setReadOnly(true);
    m_view->setPlainText(ReleaseNotesText());
    layout->addWidget(m_view);
}

} // namespace qelvo
