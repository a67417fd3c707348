/*
 * Runs wireParse over tables of wire texts and compares what it leaves in the WireConfig and the
 * error buffer. The first test covers accepted wires field by field, including the defaults for
 * fields a wire does not set. The second covers refused ones: the result, the untouched
 * configuration and, for some, the wording of the reason. No wire is opened, so the hosts, devices
 * and descriptors named here need not exist.
 */
#include "platform/host/wire/wire_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>

namespace {

// Each row gives the complete expected result, so a value that strays into a field of another kind
// of wire fails as well. A new field in WireConfig needs a column here to be covered.
TEST(WireConfigTest, EachWireIsReadIntoItsConfiguration) {
    struct Case {
        const char* wire;
        WireKind kind;
        // The protocol after defaults are applied: rows without a suffix pin the default of their
        // kind, the others show that a suffix overrides it.
        bool telnet;
        const char* host;
        const char* service;
        // -1, the default in WireConfig, for wires that name no descriptor.
        int descriptor;
        const char* path;
        // Rows that leave this out expect cp437, which is also what wireParse gives when no
        // character set is asked for.
        WireCharset charset = WireCharset::cp437;
    } cases[] = {
        {"stdio", WireKind::stdio, false, "", "", -1, ""},
        {"stdio,telnet", WireKind::stdio, true, "", "", -1, ""},
        {"fd:3", WireKind::descriptor, true, "", "", 3, ""},  // a BBS's socket: telnet
        {"fd:3,raw", WireKind::descriptor, false, "", "", 3, ""},
        {"fd:123456", WireKind::descriptor, true, "", "", 123456, ""},
        {"listen:2323", WireKind::listen, true, "127.0.0.1", "2323", -1, ""},
        {"listen:0", WireKind::listen, true, "127.0.0.1", "0", -1, ""},  // the system picks the port
        {"listen:0.0.0.0:2323,raw", WireKind::listen, false, "0.0.0.0", "2323", -1, ""},
        {"listen:[::1]:2323", WireKind::listen, true, "::1", "2323", -1, ""},
        {"connect:bbs.example:23", WireKind::connect, false, "bbs.example", "23", -1, ""},
        {"connect:127.0.0.1:2323,telnet", WireKind::connect, true, "127.0.0.1", "2323", -1, ""},
        {"connect:[2001:db8::1]:65535", WireKind::connect, false, "2001:db8::1", "65535", -1, ""},
        {"/dev/ttyS0", WireKind::device, false, "", "", -1, "/dev/ttyS0"},
        {"/dev/ttyUSB0,telnet", WireKind::device, true, "", "", -1, "/dev/ttyUSB0"},
        {"./ttyS1", WireKind::device, false, "", "", -1, "./ttyS1"},
        {"listen:2323,telnet,utf8", WireKind::listen, true, "127.0.0.1", "2323", -1, "", WireCharset::utf8},
        {"fd:3,utf8,raw", WireKind::descriptor, false, "", "", 3, "", WireCharset::utf8},  // in any order
        {"stdio,charset=auto", WireKind::stdio, false, "", "", -1, "", WireCharset::automatic},
        {"listen:2323,charset=utf8", WireKind::listen, true, "127.0.0.1", "2323", -1, "", WireCharset::utf8},
        {"/dev/ttyS0,cp437,raw", WireKind::device, false, "", "", -1, "/dev/ttyS0", WireCharset::cp437},
        {"connect:127.0.0.1:5023,input=utf8", WireKind::connect, false, "127.0.0.1", "5023", -1, "",
         WireCharset::utf8Input},
        {"stdio,input=utf8,telnet", WireKind::stdio, true, "", "", -1, "", WireCharset::utf8Input},
    };
    for (const Case& c : cases) {
        WireConfig config;
        char error[512] = {};
        // A refusal ends the test at once, since the configuration would still hold its defaults
        // and the comparisons below would only add noise. The reason is printed with the wire.
        ASSERT_TRUE(wireParse(c.wire, config, error, sizeof error)) << c.wire << ": " << error;
        EXPECT_EQ(config.kind, c.kind) << c.wire;
        EXPECT_EQ(config.telnet, c.telnet) << c.wire;
        // Compares the text rather than the buffer, so this also shows that the brackets of an
        // IPv6 host are gone and that the copy is terminated.
        EXPECT_STREQ(config.host, c.host) << c.wire;
        EXPECT_STREQ(config.service, c.service) << c.wire;
        EXPECT_EQ(config.descriptor, c.descriptor) << c.wire;
        EXPECT_STREQ(config.path, c.path) << c.wire;
        EXPECT_EQ(config.charset, c.charset) << c.wire;
    }
}

// Covers refusals at each stage: an unknown or doubled suffix, a bad number or port, a missing
// host, an unknown kind, and text too long for its field.
TEST(WireConfigTest, MalformedWiresAreRefusedWithAReason) {
    // 256 characters are one too many for the host field, which needs a byte for the terminator.
    // The path below comes to 1105 characters against a field of 1024. Both strings are named
    // variables because the table keeps pointers into them.
    const std::string longHost = "connect:" + std::string(256, 'h') + ":23";
    const std::string longPath = "/dev/" + std::string(1100, 'p');
    const char* cases[] = {
        "",
        "fd:",
        "fd:x",
        "fd:1234567",  // more digits than any descriptor
        "fd:-1",
        "listen:",
        "listen:99999",
        "listen:65536",
        "listen:host:",
        "listen::23",  // a colon with no host before it
        "listen:[]:23",
        "connect:2323",
        "connect:host:0",
        "connect:host:23x",
        "tcp:host:23",
        "stdio,ssh",
        "stdio,raw,telnet",
        "stdio,utf8,cp437",
        "stdio,utf8,utf8",
        "stdio,utf8,input=utf8",  // one character set
        "stdio,input=utf8,charset=auto",
        "stdio,input=cp437",
        "stdio,charset=latin1",
        "stdio,utf-8",
        "ttyS0",  // a device is named by its path
        ",raw",
        longHost.c_str(),
        longPath.c_str(),
    };
    for (const char* wire : cases) {
        WireConfig config;
        // 77 differs from the default of -1, so a refused wire that reset the configuration to its
        // defaults would be noticed, not just one that stored a number.
        config.descriptor = 77;
        char error[512] = {};
        EXPECT_FALSE(wireParse(wire, config, error, sizeof error)) << wire;
        // The buffer starts out zeroed, so a first character other than 0 proves that a reason was
        // written.
        EXPECT_NE(error[0], 0) << wire;
        EXPECT_EQ(config.kind, WireKind::none) << wire;  // left as it was
        EXPECT_EQ(config.descriptor, 77) << wire;
    }
    // The reason names the part that is wrong, the forms it may take, and the one meant.
    const struct {
        const char* wire;
        // Only the start of the message, up to the part that matters for the row; a row may stop
        // before the long list of forms.
        const char* reason;
    } reasons[] = {
        {"listen:99999", "'listen:99999': listen: takes [HOST:]PORT, PORT 0 to 65535 (0: the system picks one)"},
        {"connect:host:0", "'connect:host:0': connect: takes HOST:PORT, PORT 1 to 65535"},
        {"fd:x", "'fd:x': fd: takes the descriptor's number (fd:3)"},
        {"stdio,telent",
         "',telent' is no suffix of a wire (did you mean ,telnet?): after the wire come ,telnet or ,raw (the "
         "protocol) and ,cp437, ,utf8, ,charset=cp437, ,charset=utf8, ,charset=auto or ,input=utf8 (the caller's "
         "character set), each at most once"},
        {"stdio,utf-8", "',utf-8' is no suffix of a wire (did you mean ,utf8?)"},
        {"stdio,telnet,ssh", "',ssh' is no suffix of a wire: after the wire"},
        {"stdio,raw,telnet", "',raw' and ',telnet' both choose the protocol: give one of them"},
        {"stdio,utf8,input=utf8", "',utf8' and ',input=utf8' both choose the caller's character set"},
        {"stdoi,raw", "'stdoi' is no wire (did you mean stdio?): a wire is stdio, fd:N, listen:[HOST:]PORT"},
        {"tcp:host:23", "'tcp:host:23' is no wire: a wire is stdio"},
    };
    for (const auto& c : reasons) {
        WireConfig config;
        char error[640] = {};
        EXPECT_FALSE(wireParse(c.wire, config, error, sizeof error));
        // The message is cut to the length of the expected start and then compared. For
        // "stdio,telnet,ssh" this also shows that no hint was added, because the colon follows
        // "wire" directly. A message shorter than expected fails too.
        EXPECT_EQ(std::string_view(error).substr(0, std::strlen(c.reason)), c.reason) << c.wire;
    }
}

}  // namespace
