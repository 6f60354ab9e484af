/*
 * Coordinates data-file swaps with everything holding a connection. Each DataFileUse takes a
 * shared_mutex in shared mode, and a DataFileSwap takes it exclusively. The swap also holds the
 * mutex guarding the registered pause and resume callbacks from its constructor to its destructor.
 * It pauses every user first, then waits for every open use before the swap goes ahead.
 */
#include "store/DataFileGate.h"

#include <map>
#include <mutex>

namespace qelvo {

namespace {

struct User
{
    std::function<void()> pause;
    std::function<void()> resume;
};

std::shared_mutex &useMutex()
{
    static std::shared_mutex mutex;
    return mutex;
}

// Held for a whole swap, so that a user is neither added nor removed between its pause and resume.
std::mutex &usersMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<int, User> &users()
{
    static std::map<int, User> map;
    return map;
}

// Ids start at 1 and are never reused; it is changed only under usersMutex.
int nextId = 0;

} // namespace

DataFileUse::DataFileUse()
    : m_lock(useMutex())
{ }

DataFileSwap::DataFileSwap()
{
    usersMutex().lock();
    for (auto &[id, user] : users())
        user.pause();
    // Taken only after every pause has returned; it waits for open DataFileUse holders and blocks
    // new ones until the destructor.
    useMutex().lock();
}

DataFileSwap::~DataFileSwap()
{
    // Released before the resumes, so new uses may start while the paused users reopen their
    // connections.
    useMutex().unlock();
    if (m_resume) {
        for (auto &[id, user] : users())
            user.resume();
    }
    usersMutex().unlock();
}

int AddDataFileUser(std::function<void()> pause, std::function<void()> resume)
{
    std::lock_guard<std::mutex> lock(usersMutex());
    const int id = ++nextId;
    users()[id] = User{std::move(pause), std::move(resume)};
    return id;
}

void RemoveDataFileUser(int id)
{
    std::lock_guard<std::mutex> lock(usersMutex());
    users().erase(id);
}

} // namespace qelvo
