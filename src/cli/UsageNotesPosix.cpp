/*
 * On this system, nothing is added to the shared usage text.
 */
#include "cli/UsageNotes.h"

namespace vantor {

const char* SystemUsageNotes() { return ""; }

} // namespace vantor
