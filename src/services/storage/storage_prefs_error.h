#pragma once
#include <stdexcept>

namespace qh {

// A failure that callers of the journal writes and of the device-entry set-up react to;
// what() is the text they show or log.
class StoragePrefsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A person check of the journal backup failed (nobody signed in, another account's file).
class StoragePrefsStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace qh
