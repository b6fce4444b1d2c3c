#pragma once
// The steps list as a screen reader meets it. An empty script keeps one blank row in
// the list (the row the first step takes); Qt counts it among the list's entries, so
// that a reader said "List with 1 item" for a script without a step. Here that row is
// no entry: the list has none and says it is empty, and a script's steps are its
// entries as before.

namespace vantor {

// Makes Qt build the steps list's interface here; before the list is made (Qt keeps
// the first interface it builds for a widget). The list is the QListWidget named
// "stepsList".
void InstallStepsAccessible();

} // namespace vantor
