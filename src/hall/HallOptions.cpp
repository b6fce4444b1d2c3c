/*
 * Maps each HallJob to its command word; a value outside the three gives "".
 */
#include "hall/HallOptions.h"

namespace vantor {

const char* CommandName(HallJob job) {
    switch (job) {
    case HallJob::Plan:
        return "plan";
    case HallJob::Apply:
        return "apply";
    case HallJob::Check:
        return "check";
    }
    return "";
}

} // namespace vantor
