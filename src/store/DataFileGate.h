#pragma once

#include <functional>
#include <shared_mutex>

namespace qelvo {

// Compact, repair and restore put a new data file in under the live name. A connection still
// open on the old file would go on reading and writing a file that is no longer the data file,
// so every connection of the program is closed before such a swap and opened again after it.
//
// A user that keeps its connection open (the SMS sender) registers a pause and a resume: pause
// returns once its connection is closed, resume opens one again on the live name. A short user
// (a backup, a background read) holds a DataFileUse while its connection is open: a swap waits
// for it, and a new one waits for the swap.
class DataFileUse
{
public:
    DataFileUse();
    DataFileUse(const DataFileUse &) = delete;
    DataFileUse &operator=(const DataFileUse &) = delete;

private:
    std::shared_lock<std::shared_mutex> m_lock;
};

// Held around a swap: pauses every registered user, then waits for every DataFileUse to end.
// On destruction new uses may start and the paused users resume, unless keepPaused() was called
// (the program restarts). Not reentrant; a thread holding one must not take a DataFileUse.
class DataFileSwap
{
public:
    DataFileSwap();
    ~DataFileSwap();
    DataFileSwap(const DataFileSwap &) = delete;
    DataFileSwap &operator=(const DataFileSwap &) = delete;
    void keepPaused() { m_resume = false; }

private:
    bool m_resume = true;
};

// Returns an id for RemoveDataFileUser. Both wait while a swap runs.
int AddDataFileUser(std::function<void()> pause, std::function<void()> resume);
void RemoveDataFileUser(int id);

} // namespace qelvo
