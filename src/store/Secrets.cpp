/*
 * Seals and opens short texts with libsodium's secretbox. The key comes from a key file that is
 * read, or created, on every call under one mutex. The sealed form is the "enc1:" mark followed by
 * base64 of a random nonce and then the MAC and ciphertext. Open returns unmarked text unchanged,
 * so old clear-text values still read.
 */
#include "store/Secrets.h"

#include "store/ProgramFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <sodium.h>

namespace qelvo::Secrets {

namespace {
const QByteArray kMark = QByteArrayLiteral("enc1:");

QMutex &keyMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &keyPathOverride()
{
    static QString path;
    return path;
}

bool ensureSodium()
{
    // sodium_init runs once, on the first call, through the initialisation of a function-local
    // static.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Reads the key, creating it (owner-only) when there is none. Empty on failure.
QByteArray loadOrCreateKey()
{
    QMutexLocker lock(&keyMutex());
    const QString path = KeyFilePath();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = file.readAll();
        // A key file of the wrong length gives an empty key rather than being replaced.
        return key.size() == crypto_secretbox_KEYBYTES ? key : QByteArray();
    }
    // A key file that exists but cannot be opened is left alone. A new key would make every value
    // sealed with the old one impossible to open.
    if (file.exists())
        return {};
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(key);
    if (!out.commit())
        return {};
    // Owner-only permissions are set on the save file before the commit and again on the final
    // path after it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}
} // namespace

QString KeyFilePath()
{
    const QString &overridden = keyPathOverride();
    return overridden.isEmpty() ? ProgramPath(QLatin1String(kKeyFileName)) : overridden;
}

void SetKeyFilePath(const QString &path)
{
    QMutexLocker lock(&keyMutex());
    keyPathOverride() = path;
}

bool IsSealed(const QString &stored)
{
    return stored.startsWith(QLatin1String(kMark));
}

QString Seal(const QString &plain)
{
    // An empty text stays empty and never touches the key file.
    if (plain.isEmpty())
        return {};
    if (!ensureSodium())
        return {};
    const QByteArray key = loadOrCreateKey();
    if (key.isEmpty())
        return {};
    const QByteArray message = plain.toUtf8();
    // A 5-byte message needs 24 nonce bytes, 16 MAC bytes and 5 ciphertext bytes, 45 in all;
    // crypto_secretbox_easy writes the MAC ahead of the ciphertext, just after the nonce.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce,
                          reinterpret_cast<const unsigned char *>(key.constData()));
    return QString::fromLatin1(kMark + sealed.toBase64());
}

std::optional<QString> Open(const QString &stored)
{
    if (!IsSealed(stored))
        return stored;
    if (!ensureSodium())
        return std::nullopt;
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(kMark.size()).toLatin1());
    // A text shorter than a nonce plus a MAC cannot be valid, and this check also keeps the size
    // of the plain buffer from going negative.
    if (sealed.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    const QByteArray key = loadOrCreateKey();
    if (key.isEmpty())
        return std::nullopt;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    const qsizetype cipherSize = sealed.size() - crypto_secretbox_NONCEBYTES;
    QByteArray plain(cipherSize - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    // Opening fails when the MAC does not check, which happens with another key or altered bytes,
    // and the result is then nothing.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherSize), nonce,
                                   reinterpret_cast<const unsigned char *>(key.constData()))
        != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(plain);
}

} // namespace qelvo::Secrets
