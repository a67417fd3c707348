// Recognising the sysop: the BBS keeps the security level from which a caller counts as
// sysop in its system data file sysdat1.dat, in the BBS directory named by the door's
// configuration file.
#include "app/sysop.h"

#include <cstdint>

#include "door/session/config.h"
#include "door/session/door_session.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

// Where the BBS's sysop level lies in the first 256-byte record of sysdat1.dat.
constexpr uint16_t sysdatRecordSize = 256;
constexpr int sysopLevelOffset = 111;

// A sysop's command names the configuration file elsewhere on its command line.
static Text configurationOverride;
static bool configurationGiven = false;

void useConfigurationFile(const Text& path) {
    configurationOverride = path;
    configurationGiven = true;
}

void sysopReset() {
    configurationOverride = Text{};
    configurationGiven = false;
}

Text readBbsDirectory() {
    // The configuration file is read afresh: the door keeps no copy of line 2 of its own.
    TextFile config;
    requireIo(textOpenRead(config, configurationGiven ? configurationOverride : paramStr(1)));
    Text directory;
    int16_t result = textSkipLine(config);  // line 1, the BBS type
    if (result == dosOk) result = textReadLine(config, directory);
    int16_t closed = textClose(config);
    requireIo(dosFirstError(result, closed));
    return directory;
}

Text bbsPath(const Text& dir, const char* name) {
    Text path = dir;
    doorAddBackslash(path);
    textAppend(path, name);
    return path;
}

int16_t readSysopLevel(const Text& bbsDirectory, int16_t& level) {
    RecordFile sysdat;
    int16_t opened = recordOpen(sysdat, bbsPath(bbsDirectory, "sysdat1.dat"), sysdatRecordSize, false);
    if (opened != dosOk) return opened;
    uint8_t record[sysdatRecordSize];
    int16_t result = recordRead(sysdat, record);  // a file shorter than one record: 100
    int16_t closed = recordClose(sysdat);
    if (result == dosOk) level = static_cast<int16_t>(record[sysopLevelOffset] | record[sysopLevelOffset + 1] << 8);
    return dosFirstError(result, closed);
}

bool isSysop() {
    // A BBS without a sysdat1.dat (every BBS on Linux) gives the level on the command line.
    int16_t given = 0;
    if (programSysopLevel(given)) return doorSession.securityLevel >= given;
    int16_t sysopLevel = 0;
    requireIo(readSysopLevel(readBbsDirectory(), sysopLevel));
    return doorSession.securityLevel >= sysopLevel;
}
