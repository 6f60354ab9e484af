#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

namespace qelvo {

// Runs read on a worker thread over a connection of its own to the database of the named
// connection (a file: an in-memory database is not shared between connections), then done
// on the receiver's thread through its event loop. When the receiver is gone by then,
// nothing is delivered. The worker's connection only reads, and it sees what was committed
// when the read started. Reads still running when the application ends are waited for.
// A read reports its failures in its result: what it throws besides is thrown again on the
// receiver's thread. The thread itself is started by RunInBackground (store/BackgroundWork.h).
void RunReadInBackground(const QString &connectionName, QObject *receiver, std::function<void(QSqlDatabase &)> read,
                         std::function<void()> done);

// The same, handing read's result to done.
template <typename T>
void ReadInBackground(const QString &connectionName, QObject *receiver, std::function<T(QSqlDatabase &)> read,
                      std::function<void(const T &)> done)
{
    auto result = std::make_shared<T>();
    RunReadInBackground(
        connectionName, receiver, [read = std::move(read), result](QSqlDatabase &db) { *result = read(db); },
        [done = std::move(done), result] { done(*result); });
}

} // namespace qelvo
