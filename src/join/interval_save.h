#pragma once

namespace ossaline {

class Form1;

// Sets Label1 to the one-line summary of what a join would copy where, and Frame2's caption to the
// last selected target.
void SummaryAndFolder(Form1& form);

// Copies the folders of every ticked, ready source onto every selected, ready target with room.
void SaveAllFolder(Form1& form);

} // namespace ossaline
