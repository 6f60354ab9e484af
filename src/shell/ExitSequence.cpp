/*
 * Keeps a mutex-guarded list of callbacks that other parts register for program end. RunExitSteps
 * works on a copy taken under the lock, so a step can register further steps without deadlocking,
 * and those new steps do not run in the current pass. Afterwards it deletes the Tmp folder if a
 * program folder is set.
 */
#include "shell/ExitSequence.h"

#include "store/BackgroundWork.h"
#include "store/ProgramFolder.h"

#include <QDir>
#include <QMutex>
#include <vector>

namespace qelvo {

namespace {
QMutex stepsMutex;
std::vector<std::function<void()>> &steps()
{
    static std::vector<std::function<void()>> list;
    return list;
}
} // namespace

void AddExitStep(std::function<void()> step)
{
    QMutexLocker lock(&stepsMutex);
    steps().push_back(std::move(step));
}

void AddFirstExitStep(std::function<void()> step)
{
    QMutexLocker lock(&stepsMutex);
    // Each call goes to the front, so among several first steps the one registered last runs
    // first.
    steps().insert(steps().begin(), std::move(step));
}

void RunExitSteps()
{
    std::vector<std::function<void()>> copy;
    {
        QMutexLocker lock(&stepsMutex);
        // The lock is released before any step runs.
        copy = steps();
    }
    for (auto &step : copy) {
        try {
            step();
        } catch (...) {
            // One step that failed does not keep the others from running.
            LogException(std::current_exception());
        }
    }
    if (!ProgramFolder().isEmpty())
        QDir(ProgramPath(QStringLiteral("Tmp"))).removeRecursively();
}

} // namespace qelvo
