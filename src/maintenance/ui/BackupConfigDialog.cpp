/*
 * Builds the backup settings dialog from the settings read once at construction into m_loaded. It
 * has a local-backup group and two delivery groups, mail and FTP, whose widgets deliveryGroup
 * creates into member pointers. values() tidies the number fields on screen and copies every field
 * over m_loaded, so settings the dialog does not show keep their loaded values. save() checks only
 * what the switched-on features need, stamps the configured time and the next timed backup, and
 * writes the settings behind the wait window. The verify buttons run a test delivery with the same
 * values and save nothing.
 */
#include "maintenance/ui/BackupConfigDialog.h"

#include "maintenance/Backup.h"
#include "maintenance/Delivery.h"
#include "maintenance/ui/MaintenanceCommands.h"
#include "store/CompanyInfo.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "widgets/Messages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace qelvo {

namespace {

QLineEdit *field(const QString &name, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    // The object name is the settings key passed in, for example "B_path".
    edit->setObjectName(name);
    return edit;
}

QCheckBox *box(const QString &name, const QString &text, bool on, QWidget *parent)
{
    auto *check = new QCheckBox(text, parent);
    check->setObjectName(name);
    check->setChecked(on);
    return check;
}

// A number above the floor, else the fallback.
int numberOr(const QString &text, int fallback, int floorExclusive)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // The floor is exclusive, so n must be strictly greater. With floor 1: " 8 " gives 8, while
    // "1", "0" and "abc" all give the fallback.
    return ok && n > floorExclusive ? n : fallback;
}

} // namespace

// m_loaded is filled before the body runs, and every widget below takes its starting value from it
// through s.
BackupConfigDialog::BackupConfigDialog(QWidget *parent)
    : QDialog(parent)
    , m_loaded(ReadBackupSettings())
{
    setWindowTitle(QStringLiteral("备份配置"));
    setObjectName(QStringLiteral("TFrm_Clt_BakCfg"));
    const BackupSettings &s = m_loaded;
    auto *layout = new QVBoxLayout(this);

    auto *local = new QGroupBox(QStringLiteral("本地备份"), this);
    auto *grid = new QGridLayout(local);
    m_path = field(QStringLiteral("B_path"), s.B_path, this);
    // The grey text shows the default folder; an empty path is saved as empty and stands for that
    // default.
    m_path->setPlaceholderText(ProgramPath(QStringLiteral("自动备份数据")) + QLatin1Char('/'));
    auto *browse = new QPushButton(QStringLiteral("..."), this);
    browse->setAutoDefault(false);
    browse->setMaximumWidth(40);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = GetExistingDirectory(this, QStringLiteral("本地备份路径"), m_path->text());
        // A cancelled folder dialog returns empty, which leaves the typed path alone.
        if (!folder.isEmpty())
            m_path->setText(folder);
    });
    auto *help = new QLabel(QStringLiteral("？"), this);
    help->setToolTip(
        QStringLiteral("退出备份：退出软件时备份；软件定时备份、数据库定时备份：软件运行时按备份时间备份。\n"
                       "保留最近 0 天表示保留所有备份。"));
    grid->addWidget(new QLabel(QStringLiteral("本地备份路径："), this), 0, 0);
    grid->addWidget(m_path, 0, 1, 1, 4);
    grid->addWidget(browse, 0, 5);
    grid->addWidget(help, 0, 6);
    // A box is checked only when its stored flag is exactly 1. Any other stored value shows
    // unchecked and is saved back as 0.
    m_exit = box(QStringLiteral("B_flag0"), QStringLiteral("退出备份"), s.B_flag0 == 1, this);
    m_soft = box(QStringLiteral("B_flag1"), QStringLiteral("软件定时备份"), s.B_flag1 == 1, this);
    m_db = box(QStringLiteral("B_flag2"), QStringLiteral("数据库定时备份"), s.B_flag2 == 1, this);
    m_print = box(QStringLiteral("B_print0"), QStringLiteral("含打印样式"), s.B_print0 == 1, this);
    grid->addWidget(new QLabel(QStringLiteral("备份方式："), this), 1, 0);
    grid->addWidget(m_exit, 1, 1);
    grid->addWidget(m_soft, 1, 2);
    grid->addWidget(m_db, 1, 3);
    grid->addWidget(m_print, 1, 4);
    m_interval = field(QStringLiteral("B_intervaldays"), QString::number(s.B_intervaldays), this);
    m_interval->setMaximumWidth(60);
    m_time = new QTimeEdit(this);
    m_time->setObjectName(QStringLiteral("B_cfgdate"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // B_cfgdate holds a full date and time, but only its time is edited here. A value that does
    // not parse shows midnight.
    const QDateTime configured = QDateTime::fromString(s.B_cfgdate, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    m_time->setTime(configured.isValid() ? configured.time() : QTime(0, 0));
    auto *when = new QHBoxLayout;
    when->addWidget(new QLabel(QStringLiteral("备份时间：每"), this));
    when->addWidget(m_interval);
    when->addWidget(new QLabel(QStringLiteral("天的"), this));
    when->addWidget(m_time);
    when->addWidget(new QLabel(QStringLiteral("进行备份"), this));
    when->addStretch();
    grid->addLayout(when, 2, 0, 1, 7);
    m_retention = field(QStringLiteral("B_retentiondays"), QString::number(s.B_retentiondays), this);
    m_retention->setMaximumWidth(60);
    auto *keep = new QHBoxLayout;
    keep->addWidget(new QLabel(QStringLiteral("保留最近："), this));
    keep->addWidget(m_retention);
    keep->addWidget(new QLabel(QStringLiteral("天备份数据"), this));
    keep->addStretch();
    grid->addLayout(keep, 3, 0, 1, 7);
    layout->addWidget(local);

    // Mail rows on the left, FTP rows on the right: object name (the config.ini key), caption,
    // stored value and the member that keeps the field.
    const QList<std::pair<DeliveryRow, DeliveryRow>> rows{
        {{"E_host", "邮件服务器：", s.E_host, &m_mailHost}, {"F_host", "ftp服务器：", s.F_host, &m_ftpHost}},
        {{"E_port", "端口号：", QString::number(s.E_port), &m_mailPort},
         {"F_port", "端口号：", QString::number(s.F_port), &m_ftpPort}},
        {{"E_username", "发件邮箱：", s.E_username, &m_mailUser}, {"F_username", "用户名：", s.F_username, &m_ftpUser}},
        {{"E_password", "授权码/密码：", s.E_password, &m_mailPassword},
         {"F_password", "密码：", s.F_password, &m_ftpPassword}},
        {{"E_rcvname", "收件邮箱：", s.E_rcvname, &m_mailTo}, {"F_folder", "存放目录：", s.F_folder, &m_ftpFolder}}};
    // Each list keeps the order host, port, user, password, last field. deliveryGroup hides index
    // 3 as the password, so the order must not change.
    QList<DeliveryRow> mailRows;
    QList<DeliveryRow> ftpRows;
    for (const auto &[mailRow, ftpRow] : rows) {
        mailRows << mailRow;
        ftpRows << ftpRow;
    }
    // deliveryGroup assigns m_mail, m_mailHost and the other mail members through the stored
    // pointers. These members stay null until this call, which is why the password loop comes
    // after both groups.
    layout->addWidget(deliveryGroup({"E_flag", "备份后发到邮箱", s.E_flag == 1, &m_mail}, mailRows,
                                    QStringLiteral("验证发件邮箱"), &BackupConfigDialog::verifyMail));
    layout->addWidget(deliveryGroup({"F_flag", "备份后发到ftp服务器", s.F_flag == 1, &m_ftp}, ftpRows,
                                    QStringLiteral("验证ftp服务器"), &BackupConfigDialog::verifyFtp));
    // A password saved on another machine does not open here: ask for it where it is typed.
    // The field is narrow: the reason goes in its tip.
    for (auto [lost, field] :
         {std::pair{s.E_passwordLost, m_mailPassword}, std::pair{s.F_passwordLost, m_ftpPassword}}) {
        // Only the hint and tip change; the field's value is left as it was loaded.
        if (lost) {
            field->setPlaceholderText(QStringLiteral("请重新输入密码"));
            field->setToolTip(QStringLiteral("已保存的密码无法在本机解密，请重新输入"));
        }
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Only Save is the default button, so Enter in a field saves. The other buttons have
    // autoDefault off so Enter never presses them.
    auto *saveButton = new QPushButton(QStringLiteral("保存(&S)"), this);
    auto *cancelButton = new QPushButton(QStringLiteral("取消(&C)"), this);
    saveButton->setDefault(true);
    cancelButton->setAutoDefault(false);
    connect(saveButton, &QPushButton::clicked, this, &BackupConfigDialog::save);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
}

// Row i goes to grid row 1 + i / 2, with its label in column (i % 2) * 2 and its edit beside it.
// For example, i = 1 lands in row 1, columns 2–3, and i = 4 in row 3, columns 0–1, leaving column
// 3 of row 3 for the verify button. rows must hold at least four entries.
QGroupBox *BackupConfigDialog::deliveryGroup(const DeliverySwitch &on, const QList<DeliveryRow> &rows,
                                             const QString &verifyText, void (BackupConfigDialog::*verify)())
{
    // Five fields in two columns, the password (fourth) hidden, the verify button last.
    auto *group = new QGroupBox(this);
    auto *grid = new QGridLayout(group);
    *on.box = box(QString::fromUtf8(on.key), QString::fromUtf8(on.text), on.checked, this);
    grid->addWidget(*on.box, 0, 0, 1, 2);
    for (int i = 0; i < rows.size(); ++i) {
        *rows[i].edit = field(QString::fromUtf8(rows[i].key), rows[i].value, this);
        grid->addWidget(new QLabel(QString::fromUtf8(rows[i].caption), this), 1 + i / 2, (i % 2) * 2);
        grid->addWidget(*rows[i].edit, 1 + i / 2, (i % 2) * 2 + 1);
    }
    (*rows[3].edit)->setEchoMode(QLineEdit::Password);
    auto *button = new QPushButton(verifyText, this);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, verify);
    grid->addWidget(button, 3, 3);
    return group;
}

// Shows the message, moves focus to the offending field and returns false, so callers can simply
// return its result.
bool BackupConfigDialog::refuse(QLineEdit *field, const QString &text)
{
    ShowInfo(text, this);
    field->setFocus();
    return false;
}

bool BackupConfigDialog::requireFilled(const QList<QPair<QLineEdit *, QString>> &fields)
{
    // Fields are checked in list order and the first empty one stops the check, so the user sees
    // one message at a time.
    for (const auto &f : fields) {
        // A password may be spaces; the other fields may not.
        const bool empty = f.first->echoMode() == QLineEdit::Password ? f.first->text().isEmpty()
                                                                      : f.first->text().trimmed().isEmpty();
        if (empty)
            return refuse(f.first, f.second);
    }
    return true;
}

bool BackupConfigDialog::checkMail()
{
    // The port is not checked here because values() replaces a bad port with 25 before it is used.
    return requireFilled({{m_mailHost, QStringLiteral("邮件服务器不能为空，请重新输入！")},
                          {m_mailUser, QStringLiteral("发件邮箱不能为空，请重新输入！")},
                          {m_mailPassword, QStringLiteral("授权码/密码不能为空，请重新输入！")},
                          {m_mailTo, QStringLiteral("收件邮箱不能为空，请重新输入！")}});
}

bool BackupConfigDialog::checkFtp()
{
    return requireFilled({{m_ftpHost, QStringLiteral("ftp服务器不能为空，请重新输入！")},
                          {m_ftpUser, QStringLiteral("用户名不能为空，请重新输入！")},
                          {m_ftpPassword, QStringLiteral("密码不能为空，请重新输入！")},
                          {m_ftpFolder, QStringLiteral("存放目录不能为空，请重新输入！")}});
}

// The normalised numbers are written back into the fields, so the screen shows what will be saved
// or tested. Interval "0" or "abc" becomes 1; retention "-3" or text becomes 0, which keeps all
// backups.
BackupSettings BackupConfigDialog::values()
{
    m_interval->setText(QString::number(numberOr(m_interval->text(), 1, 1)));
    bool ok = false;
    const int retention = m_retention->text().trimmed().toInt(&ok);
    m_retention->setText(QString::number(ok && retention >= 0 ? retention : 0));
    m_mailPort->setText(QString::number(numberOr(m_mailPort->text(), 25, 1)));
    m_ftpPort->setText(QString::number(numberOr(m_ftpPort->text(), 21, 1)));

    // Starting from m_loaded keeps values this dialog does not edit, such as B_nextdate1, unless
    // save sets them.
    BackupSettings s = m_loaded;
    s.B_flag0 = m_exit->isChecked() ? 1 : 0;
    s.B_flag1 = m_soft->isChecked() ? 1 : 0;
    s.B_flag2 = m_db->isChecked() ? 1 : 0;
    s.B_print0 = m_print->isChecked() ? 1 : 0;
    s.B_intervaldays = m_interval->text().toInt();
    s.B_retentiondays = m_retention->text().toInt();
    s.B_path = m_path->text().trimmed();
    s.E_flag = m_mail->isChecked() ? 1 : 0;
    s.E_host = m_mailHost->text().trimmed();
    s.E_port = m_mailPort->text().toInt();
    s.E_username = m_mailUser->text().trimmed();
    // Passwords are taken untrimmed, in line with requireFilled, which accepts a password made
    // only of spaces.
    s.E_password = m_mailPassword->text();
    s.E_rcvname = m_mailTo->text().trimmed();
    s.F_flag = m_ftp->isChecked() ? 1 : 0;
    s.F_host = m_ftpHost->text().trimmed();
    s.F_port = m_ftpPort->text().toInt();
    s.F_username = m_ftpUser->text().trimmed();
    s.F_password = m_ftpPassword->text();
    s.F_folder = m_ftpFolder->text().trimmed();
    return s;
}

void BackupConfigDialog::save()
{
    BackupSettings s = values();
    // The path length is checked only when at least one local backup kind is switched on.
    if (s.B_flag0 == 1 || s.B_flag1 == 1 || s.B_flag2 == 1) {
        // An empty path is the default folder the box shows in grey (BackupFolderFor).
        if (s.B_path.size() > 500) {
            refuse(m_path, QStringLiteral("本地备份路径太长，请重新选择！"));
            return;
        }
    }
    // A delivery's fields must be filled only when that delivery is switched on.
    if (s.E_flag == 1 && !checkMail())
        return;
    if (s.F_flag == 1 && !checkFtp())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString time = m_time->time().toString(QStringLiteral("hh:mm:ss"));
    // B_cfgdate gets today's date with the chosen time. For example, choosing 02:30:00 gives
    // today's date followed by " 02:30:00".
    s.B_cfgdate = now.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time;
    // The next timed backup is worked out from the previously booked time, the chosen time and the
    // interval.
    s.B_nextdate1 = NextTimedBackup(m_loaded.B_nextdate1, time, s.B_intervaldays, now, false);
    bool ok = false;
    const QString failure
        = TryBehindWaitWindow(this, QStringLiteral("正在保存数据，请稍候......"), [&] { ok = WriteBackupSettings(s); });
    // An exception returns its logged text. A plain false from WriteBackupSettings returns
    // nothing, so the message names the config.ini path instead.
    if (!failure.isEmpty() || !ok) {
        ShowInfo(QStringLiteral("设置失败！详细信息：")
                     + (failure.isEmpty() ? QStringLiteral("无法写入 ") + ConfigIniPath() : failure),
                 this);
        return;
    }
    ShowInfo(QStringLiteral("设置成功！"), this);
    // m_saved is set before accept so that OpenBackupConfig, reading saved() after exec, reloads
    // the settings.
    m_saved = true;
    accept();
}

void BackupConfigDialog::verifyMail()
{
    // Mail delivery can fill the note; a non-empty note turns the success message into "验证成功！但…！".
    verifyDelivery(
        &BackupConfigDialog::checkMail, QStringLiteral("是否确定验证发件邮箱？"),
        [](const BackupSettings &s, const DeliveryRequest &r, QString *note) { return SendBackupMail(s, r, note); });
}

void BackupConfigDialog::verifyFtp()
{
    // FTP delivery has no note to give, so its third argument is ignored.
    verifyDelivery(&BackupConfigDialog::checkFtp, QStringLiteral("是否确定验证ftp服务器？"),
                   [](const BackupSettings &s, const DeliveryRequest &r, QString *) { return UploadBackupFtp(s, r); });
}

void BackupConfigDialog::verifyDelivery(bool (BackupConfigDialog::*check)(), const QString &question,
                                        QString (*deliver)(const BackupSettings &, const DeliveryRequest &, QString *))
{
    // The fields are checked before the question, so an incomplete form never reaches the
    // confirmation.
    if (!(this->*check)() || !AskYesNo(question, this))
        return;
    // values() also rewrites the number fields on screen, exactly as a save would.
    const BackupSettings s = values();
    DeliveryRequest request;
    request.mode = 0;
    request.companyName = CompanyName();
    QString result;
    QString note;
    // The delivery runs behind the wait window; an exception from it replaces whatever result was
    // set.
    const QString failure = TryBehindWaitWindow(this, QStringLiteral("正在验证，请稍候......"),
                                                [&] { result = deliver(s, request, &note); });
    if (!failure.isEmpty())
        result = QStringLiteral("验证失败！详细信息：") + failure;
    // An empty result means success; any other text is the failure and is shown as it is.
    if (!result.isEmpty())
        ShowInfo(result, this);
    else
        ShowInfo(note.isEmpty() ? QStringLiteral("验证成功！")
                                : QStringLiteral("验证成功！但") + note + QStringLiteral("！"),
                 this);
}

} // namespace qelvo
