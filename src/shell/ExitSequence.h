#pragma once

#include <functional>

namespace qelvo {

// Work that must happen when the program ends (stop the SMS sender, the exit backup…),
// registered by the parts that own it and run on the exit thread in registration order.
void AddExitStep(std::function<void()> step);
// A step that must run before every other (stopping the SMS sender before the exit backup).
void AddFirstExitStep(std::function<void()> step);

// Runs every step (one that fails goes to the error log and the rest still run: the program
// ends anyway), then deletes the Tmp folder.
void RunExitSteps();

} // namespace qelvo
