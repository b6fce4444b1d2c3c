// The step codec in its three directions, by name and through the single call.
// Besides the sanitizers: a step made from a record is never malformed, and the
// single call agrees with the named functions.

#include "script/StepCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12)
        return 0;
    int64_t kind = 0;
    uint32_t address = 0;
    std::memcpy(&kind, data, sizeof kind);
    std::memcpy(&address, data + 8, sizeof address);
    const std::string text(reinterpret_cast<const char*>(data) + 12, size - 12);
    const int64_t smallKind = kind % 24; // the interesting kinds and codes, often

    for (const int64_t k : {kind, smallKind}) {
        const std::optional<std::string> step = StepTextFromRecord(k, address, text);
        if (k != 0 && StepCodec(k, address, text, 1) != step.value_or(""))
            std::abort();
        if (step && WireFormFromStepText(*step).status == WireForm::Status::Malformed)
            std::abort();

        const std::optional<std::string> fromReport = StepTextFromReport(k, text);
        if (!text.empty() && StepCodec(k, address, text, 3) != fromReport.value_or(""))
            std::abort();
        if (fromReport)
            (void)WireFormFromStepText(*fromReport);
    }

    const WireForm wire = WireFormFromStepText(text);
    const std::string single = StepCodec(0, 0, text, 2);
    if (wire.status == WireForm::Status::Malformed ? single != "-1" : wire.payload != single)
        std::abort();
    (void)StepCodec(kind, address, text, static_cast<int>(kind));
    return 0;
}
