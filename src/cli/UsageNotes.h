#pragma once
// What the usage text says of this system in particular, after the text every system
// shares: nothing on Linux, whose names the text uses; the ports, the backup folder and
// the keys that stop a run on Windows.

namespace vantor {

const char* SystemUsageNotes();

} // namespace vantor
