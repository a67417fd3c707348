/*
 * Runs hostParseOptions on made-up command lines and checks its verdict, the HostOptions it fills
 * and the error text. The tests go through parse, which puts the program name in front, so
 * expected argument lists begin with "kezboard". The tests with good input check which words are
 * taken as options and which stay arguments. The last test feeds bad options and checks that
 * parsing fails with a telling reason while the rest of the line still counts.
 */
#include "platform/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    // What hostParseOptions returned. The options are worth reading even when this is false: the
    // last test looks at the arguments and the log of refused lines.
    bool ok;
    HostOptions options;
    std::string error;
};

// Takes the vector by value so the program name can be inserted without touching the caller's
// list. No null pointer is added after the last word, so the count alone marks the end.
Parsed parse(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "kezboard");
    Parsed p;
    p.ok = hostParseOptions(static_cast<int>(argv.size()), argv.data(), p.options, p.error);
    return p;
}

// Copies the arguments into std::string so that the tests compare text, not pointers, and gtest
// can print both lists.
std::vector<std::string> arguments(const HostOptions& options) {
    return std::vector<std::string>(options.arguments.begin(), options.arguments.end());
}

TEST(HostOptionsTest, OptionsStandAnywhereAndLeaveTheDoorsArgumentsInOrder) {
    // Options stand before, between and after the two plain words, so the result cannot depend on
    // their place. The drive letter is given in lower case and is expected as 'C'.
    Parsed p = parse({"--mono", "door.cfg", "--console=none", "LOCAL", "--drive=c:/srv/bbs", "--com2=stdio"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(arguments(p.options), (std::vector<std::string>{"kezboard", "door.cfg", "LOCAL"}));
    EXPECT_TRUE(p.options.mono);
    EXPECT_EQ(p.options.console, ConsoleChoice::none);
    ASSERT_EQ(p.options.drives.size(), 1u);
    EXPECT_EQ(p.options.drives[0].letter, 'C');
    EXPECT_EQ(p.options.drives[0].directory, "/srv/bbs");
    // The ports count from 1 and the arrays from 0: --com2 fills index 1, and index 0 stays not
    // given.
    EXPECT_TRUE(p.options.comGiven[1]);
    EXPECT_EQ(p.options.com[1], "stdio");
    EXPECT_FALSE(p.options.comGiven[0]);
    EXPECT_FALSE(p.options.help);
}

TEST(HostOptionsTest, DoubleDashEndsTheOptions) {
    // Only the first "--" is dropped. Everything after it is an argument, even "--mono" and the
    // second "--".
    Parsed p = parse({"--console=tty", "--", "--mono", "door.cfg", "--"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(arguments(p.options), (std::vector<std::string>{"kezboard", "--mono", "door.cfg", "--"}));
    EXPECT_FALSE(p.options.mono);
    EXPECT_EQ(p.options.console, ConsoleChoice::tty);
}

TEST(HostOptionsTest, DefaultsAndTheLastValueWins) {
    // A word that starts with a slash is no option here; "/local" stays among the arguments.
    Parsed p = parse({"door.cfg", "LOCAL", "/local"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(arguments(p.options), (std::vector<std::string>{"kezboard", "door.cfg", "LOCAL", "/local"}));
    EXPECT_EQ(p.options.console, ConsoleChoice::automatic);
    EXPECT_FALSE(p.options.mono);
    // No configuration file is named, and parsing still succeeds. A repeated --console replaces
    // the earlier value, none giving way to auto, while repeated --drive options add up to two
    // entries. A directory without a leading slash is kept as given.
    p = parse({"--console=none", "--console=auto", "--help", "--drive=D:/a", "--drive=e:relative"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.console, ConsoleChoice::automatic);
    EXPECT_TRUE(p.options.help);
    ASSERT_EQ(p.options.drives.size(), 2u);
    EXPECT_EQ(p.options.drives[1].letter, 'E');
    EXPECT_EQ(p.options.drives[1].directory, "relative");
}

TEST(HostOptionsTest, LogSysopLevelVersionAndTheShortOptions) {
    // The same "-h" plays both parts: in front it asks for help, after "--" it is a plain
    // argument.
    Parsed p = parse({"-h", "door.cfg", "--log=/var/log/kez.log", "--sysop-level=-5", "-V", "--", "-x", "-h"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(arguments(p.options), (std::vector<std::string>{"kezboard", "door.cfg", "-x", "-h"}));
    EXPECT_TRUE(p.options.help);
    EXPECT_TRUE(p.options.version);
    EXPECT_EQ(p.options.log, "/var/log/kez.log");
    EXPECT_TRUE(p.options.sysopLevelGiven);
    EXPECT_EQ(p.options.sysopLevel, -5);
    // Both ends of the signed 16-bit range are accepted; the table of malformed options holds the
    // values one step outside.
    for (const char* level : {"--sysop-level=32767", "--sysop-level=-32768"}) {
        p = parse({level});
        ASSERT_TRUE(p.ok) << level;
        // "--sysop-level=" is 14 characters long, so index 14 is the first character of the value,
        // where a minus sign tells the lower end from the upper.
        EXPECT_EQ(p.options.sysopLevel, level[14] == '-' ? -32768 : 32767);
    }
    p = parse({"door.cfg", "--drop-file=DORINFO2.DEF"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.dropFile, "DORINFO2.DEF");
    // The whole Parsed is replaced, so nothing set by the lines above can linger and these are the
    // true defaults.
    p = parse({"door.cfg"});
    EXPECT_FALSE(p.options.sysopLevelGiven || p.options.version || !p.options.log.empty() ||
                 !p.options.dropFile.empty());
}

TEST(HostOptionsTest, TheAttachConsoleTakesASocketPathOrTheConsoleDirectory) {
    // The parser hands on "%N" in the path as typed.
    Parsed p = parse({"--console=attach:/run/kezboard/node%N.sock", "door.cfg"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.console, ConsoleChoice::attach);
    EXPECT_EQ(p.options.attachPath, "/run/kezboard/node%N.sock");
    // A bare "attach" is valid and leaves attachPath empty; the directory comes in its own field,
    // here from an option that stands before --console.
    p = parse({"--console-dir=/srv/kez", "--console=attach", "door.cfg"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.console, ConsoleChoice::attach);
    EXPECT_EQ(p.options.attachPath, "");
    EXPECT_EQ(p.options.consoleDir, "/srv/kez");
    EXPECT_EQ(arguments(p.options), (std::vector<std::string>{"kezboard", "door.cfg"}));
}

TEST(HostOptionsTest, MalformedOptionsAreRefusedWithTheReason) {
    struct Case {
        const char* option;
        // Text that must occur somewhere in the error. A shorter one pins down only part of the
        // message.
        const char* reason;
    };
    // The numbers probe the edges: 32768 and -32769 are each one past the range, and the 23-digit
    // value must be refused, not wrapped into it. A plus sign is refused though a minus sign is
    // allowed.
    const Case cases[] = {
        {"--bogus", "unknown option '--bogus'"},
        {"--com5=stdio", "unknown option '--com5=stdio' (the serial ports are --com1 to --com4)"},
        {"--drvie=C:/srv/bbs", "unknown option '--drvie=C:/srv/bbs' (did you mean --drive?)"},
        {"--sysop-levl=90", "unknown option '--sysop-levl=90' (did you mean --sysop-level?)"},
        {"--consoles=none", "unknown option"},
        {"--console=yes", "--console takes auto, tty, none or attach[:PATH]"},
        {"--console", "--console takes auto, tty, none or attach[:PATH]"},
        {"--console=attach:", "--console=attach: takes a socket path"},
        {"--console=attachment", "--console takes auto"},
        {"--console-dir=", "--console-dir takes a directory"},
        {"--mono=1", "--mono takes no value"},
        {"--help=me", "--help takes no value"},
        {"--drive=C", "--drive takes a drive letter"},
        {"--drive=C:", "--drive takes a drive letter"},
        {"--drive=1:/x", "--drive takes a drive letter"},
        {"--drive=CD/x", "--drive takes a drive letter"},
        {"--com1", "--com1 takes a wire"},
        {"--log", "--log takes a file"},
        {"--log=", "--log takes a file"},
        {"--version=2", "--version takes no value"},
        {"--sysop-level", "--sysop-level takes a security level"},
        {"--sysop-level=", "--sysop-level takes a security level"},
        {"--sysop-level=-", "--sysop-level takes a security level"},
        {"--sysop-level=ten", "--sysop-level takes a security level"},
        {"--sysop-level=32768", "--sysop-level takes a security level"},
        {"--sysop-level=-32769", "--sysop-level takes a security level"},
        {"--sysop-level=+5", "--sysop-level takes a security level"},
        {"--sysop-level=99999999999999999999999", "--sysop-level takes a security level"},
        // The drop file's name is one in the BBS directory of the configuration.
        {"--drop-file=", "--drop-file takes the drop file's name in the BBS directory"},
        {"--drop-file=NODE2/DORINFO1.DEF", "--drop-file takes the drop file's name"},
        {"--drop-file=C:DORINFO2.DEF", "--drop-file takes the drop file's name"},
        {"--drop-file=..\\DOOR.SYS", "--drop-file takes the drop file's name"},
        // A word with one "-" in front is an option, never the configuration file.
        {"-v", "unknown option '-v'"},
        {"-x", "unknown option '-x'"},
        {"-", "unknown option '-'"},
        {"-help", "unknown option '-help'"},
    };
    for (const Case& c : cases) {
        Parsed p = parse({"door.cfg", c.option});
        EXPECT_FALSE(p.ok) << c.option;
        EXPECT_NE(p.error.find(c.reason), std::string::npos) << c.option << ": " << p.error;
        // The refused word must not slip in among the arguments, where it could pass for one of
        // the door's own.
        EXPECT_EQ(arguments(p.options), (std::vector<std::string>{"kezboard", "door.cfg"})) << c.option;
    }
    // The first mistake is told, and the options after it are still read (the log gets the line).
    Parsed p = parse({"-v", "--bogus", "--log=/tmp/kez.log", "door.cfg"});
    EXPECT_FALSE(p.ok);
    // Compares the whole text, unlike the search above, so a second complaint added for "--bogus"
    // would fail here.
    EXPECT_EQ(p.error, "unknown option '-v'");
    EXPECT_EQ(p.options.log, "/tmp/kez.log");
}

}  // namespace
