#pragma once

#include <QDateTime>
#include <QString>

namespace qelvo {

struct BackupSettings;

// What a delivery sends: the latest archive (mode 1) or a test message (mode 0).
struct DeliveryRequest
{
    int mode = 1;
    QString archivePath;
    QString attachmentName = QStringLiteral("24.0.zip");
    QString companyName;
    QDateTime now = QDateTime::currentDateTime();
};

// Mail through SMTP (SMTPS on port 465, otherwise STARTTLS, which a password requires), 5 s
// time-outs. Empty on success, else "验证失败！详细信息：" + the reason (also written to the
// error log with E_10000). The password is never logged. A success where the server asked for
// no login at all leaves a note saying the password was not checked.
QString SendBackupMail(const BackupSettings &settings, const DeliveryRequest &request, QString *note = nullptr);

// Upload through FTP (passive, binary; "OPTS UTF8 ON" tried), into F_folder. Errors as for mail,
// logged with E_10001.
QString UploadBackupFtp(const BackupSettings &settings, const DeliveryRequest &request);

// The whole mail text (headers and MIME body) as it is sent.
QByteArray BuildBackupMail(const BackupSettings &settings, const DeliveryRequest &request, const QByteArray &attachment,
                           const QByteArray &boundary);

// "=?UTF-8?B?" + base64 of the UTF-8 bytes + "?=".
QByteArray EncodedWord(const QString &text);

// Whether mail / FTP delivery is on and every needed value is set. A password that cannot be
// opened on this machine counts as set, so the delivery fails saying it must be entered again.
bool MailConfigured(const BackupSettings &settings);
bool FtpConfigured(const BackupSettings &settings);

} // namespace qelvo
