#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace qelvo {

// "在线升级": the maker publishes a small JSON version file
//   {"version": "24.1", "date": "2026-12-01", "notes": "…", "download": "https://…"}
// The check reads it, compares versions and at most points the operator at the download
// page. It never downloads or runs a program: updates come through the package manager.

enum class UpgradeOutcome {
    Newer, // the file names a newer version
    UpToDate, // same or older version
    BadAddress, // the configured address is not http(s)
    Unreachable, // no connection, time-out, or an HTTP error other than 404
    NoFile, // the server answered 404
    BadFile, // too large, not JSON, wrong types or values
};

struct UpgradeInfo
{
    QString version;
    QString date;
    QString notes; // plain text, never interpreted as markup
    QUrl downloadPage;
};

struct UpgradeCheckResult
{
    UpgradeOutcome outcome = UpgradeOutcome::Unreachable;
    UpgradeInfo info;
    QString detail; // for the error log
};

inline constexpr qint64 kUpgradeFileLimit = 64 * 1024;
inline constexpr int kUpgradeTimeoutMs = 8000;

// Negative, zero or positive as a is older, equal to or newer than b; versions are dotted
// whole numbers ("24", "24.0.1"), missing parts count as 0. Assumes both are valid.
int CompareVersions(const QString &a, const QString &b);
bool IsValidVersion(const QString &version);

// Judges the body of a version file against the running version.
UpgradeCheckResult ParseVersionFile(const QByteArray &body, const QString &currentVersion);

// Fetches url (http or https only, redirects only to http or https, at most
// kUpgradeFileLimit bytes) and judges it. Blocks up to timeoutMs: call it off the GUI thread.
UpgradeCheckResult CheckForUpgrade(const QString &url, const QString &currentVersion,
                                   int timeoutMs = kUpgradeTimeoutMs);

// What the operator is told for every outcome but Newer.
QString UpgradeMessage(const UpgradeCheckResult &result);

} // namespace qelvo
