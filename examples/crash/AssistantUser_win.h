#pragma once
// Plays the user of the example's assistant from a thread of its own: fills
// each form the reporter shows and presses "Next >", telling what it saw.
#include <functional>
#include <string>
#include <thread>

namespace crash_example {

// Starts the player; it ends after the third form or when no form comes.
std::thread PlayAssistantUser(std::function<void(const std::string&)> record);

}  // namespace crash_example
