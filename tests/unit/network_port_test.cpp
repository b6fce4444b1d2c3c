// Network port names and the Telnet side of RFC 2217, without a network.

#include "link/NetworkPort.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

TEST(NetworkPortName, HostAndPortAreTakenApart) {
    struct Case {
        const char* name;
        bool ok;
        bool rfc2217;
        const char* host;
        const char* port;
    };
    for (const Case& c : {Case{"tcp://127.0.0.1:3001", true, false, "127.0.0.1", "3001"},
                          Case{"rfc2217://rack-b.local:7000/", true, true, "rack-b.local", "7000"},
                          Case{"tcp://[::1]:3001", true, false, "::1", "3001"},
                          Case{"tcp://127.0.0.1", false, false, "", ""}, Case{"tcp://:3001", false, false, "", ""},
                          Case{"tcp://host:70000", false, false, "", ""}, Case{"tcp://host:0", false, false, "", ""},
                          Case{"tcp://host:12ab", false, false, "", ""}, Case{"/dev/ttyUSB0", false, false, "", ""}}) {
        NetworkAddress address;
        EXPECT_EQ(ParseNetworkPortName(c.name, address), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(address.rfc2217, c.rfc2217) << c.name;
            EXPECT_EQ(address.host, c.host) << c.name;
            EXPECT_EQ(address.port, c.port) << c.name;
        }
    }
    EXPECT_TRUE(IsNetworkPortName("rfc2217://x:1"));
    EXPECT_FALSE(IsNetworkPortName("/dev/serial/by-id/usb-tcp://"));
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(TelnetCodec, DataBytes0xFFAreDoubledOnTheWayOutAndUndoubledOnTheWayIn) {
    EXPECT_EQ(TelnetCodec::Escape("a\xFF"
                                  "b"),
              "a\xFF\xFF"
              "b");
    TelnetCodec codec;
    std::string data, reply;
    // Split across two reads in the middle of the escape.
    codec.take("x\xFF", data, reply);
    codec.take("\xFFy\r\n", data, reply);
    EXPECT_EQ(data, "x\xFFy\r\n");
    EXPECT_TRUE(reply.empty());
}

TEST(TelnetCodec, TheServersRequestsAreAnsweredOnceAndComPortRepliesCollected) {
    TelnetCodec codec;
    std::string data, reply;
    // DO COM-PORT, DO ECHO (refused once, even when asked twice), WILL ECHO (refused),
    // then a SET-BAUDRATE answer of 9600 with a data byte on either side.
    codec.take(Bytes({255, 253, 44, 255, 253, 1, 255, 253, 1, 255, 251, 1}), data, reply);
    EXPECT_TRUE(codec.comPortAccepted());
    EXPECT_EQ(reply, Bytes({255, 252, 1, 255, 254, 1}));
    codec.take("A" + Bytes({255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240}) + "B", data, reply);
    EXPECT_EQ(data, "AB");
    const auto replies = codec.takeComPortReplies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].command, 101);
    EXPECT_EQ(replies[0].value, Bytes({0, 0, 0x25, 0x80}));

    TelnetCodec refusing;
    refusing.take(Bytes({255, 254, 44}), data, reply);
    EXPECT_TRUE(refusing.comPortRefused());
    // A value byte of 255 inside a subnegotiation is doubled.
    EXPECT_EQ(TelnetCodec::ComPortCommand(1, Bytes({0, 0, 0, 255})),
              Bytes({255, 250, 44, 1, 0, 0, 0, 255, 255, 255, 240}));
}

TEST(TelnetCodec, WhatAServerSendsUnaskedHoldsNoMoreThanABoundedAmount) {
    TelnetCodec codec;
    std::string data, reply;
    // An overlong subnegotiation is read past and dropped; the line goes on after it.
    codec.take(Bytes({255, 250, 44, 101}) + std::string(100000, 'x') + Bytes({255, 240}) + "ok", data, reply);
    EXPECT_EQ(data, "ok");
    EXPECT_TRUE(codec.takeComPortReplies().empty());
    // Modem-state notices nobody takes: the latest are kept, not every one.
    for (int i = 0; i < 1000; ++i)
        codec.take(Bytes({255, 250, 44, 107, i % 256, 255, 240}), data, reply);
    const auto replies = codec.takeComPortReplies();
    ASSERT_EQ(replies.size(), TelnetCodec::kKeptReplies);
    EXPECT_EQ(replies.back().value, Bytes({999 % 256}));
    EXPECT_EQ(data, "ok");
    EXPECT_TRUE(reply.empty());
}

} // namespace
} // namespace vantor
