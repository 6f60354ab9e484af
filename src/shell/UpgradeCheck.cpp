/*
 * Decides from a small JSON version file whether a newer release exists. CheckForUpgrade checks
 * the address and fetches the file with libcurl into a capped buffer. It maps transport and HTTP
 * failures to outcomes and passes the body to ParseVersionFile, which checks each field and
 * compares versions through CompareVersions. UpgradeMessage turns an outcome into the operator's
 * text. The fetched body is only parsed, and a download page is returned only for a newer version.
 */
#include "shell/UpgradeCheck.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <curl/curl.h>

namespace qelvo {

namespace {

constexpr int kNotesLimit = 8000; // characters
constexpr int kVersionLimit = 32;

// toInt gives 0 for a part that is not a number. A valid version has at most six digits per part,
// so no part overflows an int.
QList<int> versionParts(const QString &version)
{
    QList<int> parts;
    for (const QString &p : version.split(QLatin1Char('.')))
        parts << p.toInt();
    return parts;
}

// The scheme is compared case-insensitively, and an address without a host is refused even when
// its scheme is right.
bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

UpgradeCheckResult failure(UpgradeOutcome outcome, const QString &detail)
{
    UpgradeCheckResult r;
    r.outcome = outcome;
    r.detail = detail;
    return r;
}

// Filled by collect during the transfer; tooLarge records that collect stopped the transfer
// because of size.
struct Download
{
    QByteArray body;
    bool tooLarge = false;
};

// libcurl write callback. Returning fewer bytes than offered makes libcurl abort the transfer.
// Example: with 65000 bytes already held, a 1000-byte chunk would pass the 65536-byte limit, so it
// is refused and tooLarge is set.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    auto *d = static_cast<Download *>(user);
    const size_t n = size * count;
    if (d->body.size() + qint64(n) > kUpgradeFileLimit) {
        d->tooLarge = true;
        return 0; // aborts the transfer
    }
    d->body.append(data, qsizetype(n));
    return n;
}

// Constructed once through the function-local static in CheckForUpgrade; C++ makes that
// initialisation happen a single time even when the first calls come from several threads at once.
struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

} // namespace

bool IsValidVersion(const QString &version)
{
    // One to four dot-separated parts of one to six digits each: "24" and "24.0.1" match, while
    // "24.", "v24" and "1.2.3.4.5" do not.
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,6}(\\.\\d{1,6}){0,3}$"));
    return version.size() <= kVersionLimit && pattern.match(version).hasMatch();
}

int CompareVersions(const QString &a, const QString &b)
{
    const QList<int> x = versionParts(a);
    const QList<int> y = versionParts(b);
    // Example: "24" against "24.0.1" compares [24, 0, 0] with [24, 0, 1] and returns -1 at the
    // third part.
    for (qsizetype i = 0; i < qMax(x.size(), y.size()); ++i) {
        const int l = i < x.size() ? x.at(i) : 0;
        const int r = i < y.size() ? y.at(i) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

UpgradeCheckResult ParseVersionFile(const QByteArray &body, const QString &currentVersion)
{
    // The same limit as the download, applied again for bodies that do not come through
    // CheckForUpgrade.
    if (body.size() > kUpgradeFileLimit)
        return failure(UpgradeOutcome::BadFile,
                       QStringLiteral("version file larger than %1 bytes").arg(kUpgradeFileLimit));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // A syntax error and a valid document that is not an object, such as an array, both count as a
    // bad file.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return failure(UpgradeOutcome::BadFile,
                       QStringLiteral("version file is not a JSON object: ") + error.errorString());
    const QJsonObject o = doc.object();

    const QJsonValue version = o.value(QLatin1String("version"));
    if (!version.isString() || !IsValidVersion(version.toString()))
        return failure(UpgradeOutcome::BadFile, QStringLiteral("version missing or not a dotted number"));
    UpgradeCheckResult r;
    r.info.version = version.toString();

    const QJsonValue date = o.value(QLatin1String("date"));
    // Only an absent key skips the check. An explicit null is present but not a string, so it
    // makes the file bad.
    if (!date.isUndefined()) {
        if (!date.isString() || !QDate::fromString(date.toString(), QStringLiteral("yyyy-MM-dd")).isValid())
            return failure(UpgradeOutcome::BadFile, QStringLiteral("date is not yyyy-mm-dd"));
        r.info.date = date.toString();
    }
    const QJsonValue notes = o.value(QLatin1String("notes"));
    if (!notes.isUndefined()) {
        if (!notes.isString() || notes.toString().size() > kNotesLimit)
            return failure(UpgradeOutcome::BadFile, QStringLiteral("notes are not a text of sensible length"));
        r.info.notes = notes.toString();
    }

    // An equal or older version is up to date without reading "download", so such a file may lack
    // a page.
    if (CompareVersions(r.info.version, currentVersion) <= 0) {
        r.outcome = UpgradeOutcome::UpToDate;
        return r;
    }
    // Only a newer version needs the page; it must be a web page, never a local file or script.
    const QJsonValue page = o.value(QLatin1String("download"));
    // StrictMode makes an address with invalid characters invalid, and isWebUrl then refuses it.
    const QUrl url(page.toString(), QUrl::StrictMode);
    if (!page.isString() || !isWebUrl(url))
        return failure(UpgradeOutcome::BadFile, QStringLiteral("download page is not an http(s) address"));
    r.info.downloadPage = url;
    r.outcome = UpgradeOutcome::Newer;
    return r;
}

UpgradeCheckResult CheckForUpgrade(const QString &address, const QString &currentVersion, int timeoutMs)
{
    // Surrounding spaces in the configured address are ignored; the untrimmed text is kept for the
    // messages.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!isWebUrl(url))
        return failure(UpgradeOutcome::BadAddress, QStringLiteral("not an http(s) address: ") + address);

    static CurlGlobal global;
    CURL *curl = curl_easy_init();
    if (!curl)
        return failure(UpgradeOutcome::Unreachable, QStringLiteral("curl_easy_init failed"));
    Download download;
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray target = url.toEncoded();
    curl_easy_setopt(curl, CURLOPT_URL, target.constData());
    // Both the first request and any redirect are limited to http and https, matching the check
    // made on the address.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
    // Stops libcurl from using signals, which matters when this runs on a thread other than the
    // main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The same value bounds the connection phase and the whole transfer.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    // Lets libcurl refuse early when the server announces a larger size; collect covers bodies
    // whose size is not announced.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kUpgradeFileLimit));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "qelvo-receipts upgrade check");
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // The status of the last response after any redirects; it stays 0 when no response came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);

    // Checked before the result code because the abort in collect makes curl_easy_perform fail
    // with a write error.
    if (download.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return failure(UpgradeOutcome::BadFile,
                       QStringLiteral("version file larger than %1 bytes").arg(kUpgradeFileLimit));
    if (code != CURLE_OK)
        return failure(UpgradeOutcome::Unreachable,
                       QString::fromUtf8(*errorText ? errorText : curl_easy_strerror(code)));
    if (status == 404)
        return failure(UpgradeOutcome::NoFile, QStringLiteral("HTTP 404: ") + address);
    if (status != 200)
        return failure(UpgradeOutcome::Unreachable, QStringLiteral("HTTP %1: ").arg(status) + address);
    return ParseVersionFile(download.body, currentVersion);
}

QString UpgradeMessage(const UpgradeCheckResult &result)
{
    switch (result.outcome) {
    case UpgradeOutcome::Newer: return QStringLiteral("发现新版本：") + result.info.version + QStringLiteral("！");
    case UpgradeOutcome::UpToDate: return QStringLiteral("已是最新版本！");
    case UpgradeOutcome::BadAddress: return QStringLiteral("升级地址无效，只支持以 http:// 或 https:// 开头的地址！");
    case UpgradeOutcome::Unreachable: return QStringLiteral("无法连接升级服务器，请检查网络后重试！");
    case UpgradeOutcome::NoFile: return QStringLiteral("未找到升级信息文件！");
    case UpgradeOutcome::BadFile: return QStringLiteral("升级信息文件无效，已忽略！");
    }
    // Reached only for a value outside the enum.
    return {};
}

} // namespace qelvo
