// Sleeping on a word of memory, for the libraries' own locks: a thread sleeps while the word holds
// a value and another wakes it after changing the word, with no spinning and no lock of its own.
#pragma once

#include <atomic>

namespace platform {

// Sleeps while *word holds `value` (returns at once when it does not) until wakeOne on the same
// word, a signal or a spurious wake-up: the caller looks at the word again.
void waitWhile(std::atomic<int>* word, int value);
// Wakes one thread sleeping in waitWhile on `word`, if any.
void wakeOne(std::atomic<int>* word);

}  // namespace platform
