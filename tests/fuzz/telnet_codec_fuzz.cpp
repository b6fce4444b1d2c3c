// The RFC 2217 Telnet codec on what a network peer may send: any bytes, split
// anywhere. Besides the sanitizers: the same bytes give the same line data, answers
// and COM-PORT replies however they are split; the codec answers only with a refusal
// (WONT or DONT) of an option it does not use, once each; and the line's own bytes,
// escaped, come back unchanged. Pieces of at most 16 bytes are taken as they come;
// the whole keeps the latest replies.

#include "link/NetworkPort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace vantor;

namespace {

struct Taken {
    std::string data, reply;
    std::vector<TelnetCodec::ComPortReply> replies;
    bool accepted = false, refused = false;
};

// Feeds `bytes` in pieces whose lengths come from `cuts` (an empty list: whole).
Taken Feed(std::string_view bytes, std::string_view cuts) {
    TelnetCodec codec;
    Taken taken;
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t length = cuts.empty() ? bytes.size() : 1 + static_cast<uint8_t>(cuts[i % cuts.size()]) % 16;
        codec.take(bytes.substr(at, length), taken.data, taken.reply);
        at += length;
        for (TelnetCodec::ComPortReply& reply : codec.takeComPortReplies())
            taken.replies.push_back(std::move(reply));
    }
    taken.accepted = codec.comPortAccepted();
    taken.refused = codec.comPortRefused();
    return taken;
}

// `kept` is what the codec keeps of `all`, the replies taken as they came: the latest.
bool KeptOf(const std::vector<TelnetCodec::ComPortReply>& kept, const std::vector<TelnetCodec::ComPortReply>& all) {
    if (kept.size() != std::min(all.size(), TelnetCodec::kKeptReplies))
        return false;
    const std::size_t skip = all.size() - kept.size();
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (kept[i].command != all[skip + i].command || kept[i].value != all[skip + i].value)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The head says where the stream is cut; the rest is the stream.
    const std::size_t head = size > 0 ? static_cast<uint8_t>(input[0]) % 9 : 0;
    const std::string_view cuts = input.substr(size > 0 ? 1 : 0, head);
    const std::string_view stream = input.substr(std::min(size, 1 + head));

    const Taken whole = Feed(stream, {});
    const Taken split = Feed(stream, cuts.empty() ? std::string_view("\x01") : cuts);
    if (whole.data != split.data || whole.reply != split.reply || !KeptOf(whole.replies, split.replies) ||
        whole.accepted != split.accepted || whole.refused != split.refused)
        std::abort();
    if (whole.data.size() > stream.size())
        std::abort();

    // Answers are IAC WONT or IAC DONT of an option the link does not use, never twice.
    if (whole.reply.size() % 3 != 0)
        std::abort();
    std::set<std::pair<uint8_t, uint8_t>> answered;
    for (std::size_t i = 0; i < whole.reply.size(); i += 3) {
        const auto iac = static_cast<uint8_t>(whole.reply[i]);
        const auto verb = static_cast<uint8_t>(whole.reply[i + 1]);
        const auto option = static_cast<uint8_t>(whole.reply[i + 2]);
        if (iac != TelnetCodec::kIac || (verb != TelnetCodec::kWont && verb != TelnetCodec::kDont))
            std::abort();
        if (option == TelnetCodec::kComPort || option == TelnetCodec::kBinary ||
            option == TelnetCodec::kSuppressGoAhead || !answered.insert({verb, option}).second)
            std::abort();
    }

    // The line's bytes as they go out come back as they were, with nothing to answer.
    TelnetCodec codec;
    std::string back, reply;
    codec.take(TelnetCodec::Escape(stream), back, reply);
    if (back != stream || !reply.empty() || !codec.takeComPortReplies().empty())
        std::abort();
    return 0;
}
