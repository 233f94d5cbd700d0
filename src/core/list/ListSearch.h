// Searches over the address list: substring tests that ignore case (the
// upper-case forms are compared), prefix look-up for the search box, and the
// one-pass thinning of Filter and Show Only.
#pragma once

#include <QString>
#include <vector>

class EntryStore;

// True when the upper-case form of `entry` contains the upper-case `text`.
bool ContainsIgnoringCase(const QString& entry, const QString& text);

// Position of the first entry at or after `from` that contains `text`
// (case ignored), or -1.
qsizetype FindFirstContaining(const QString& text, qsizetype from);

// Position of the first entry that begins with `prefix` (case ignored), or
// -1. A binary search on the list's order.
qsizetype FirstWithPrefix(const QString& prefix);

// Keeps the entries that contain `text` (keepMatching) or those that do not,
// in their order, rebuilding the list once. Returns how many were removed.
qsizetype KeepEntries(const QString& text, bool keepMatching);

// The flags of the entries KeepEntries removes (one per entry of `store`);
// only reads the store.
std::vector<char> ThinningFlags(const EntryStore& store, const QString& text, bool keepMatching);
