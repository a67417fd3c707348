// PCBOARD.SYS (BBS type PCB): a fixed record of 128 bytes that points to the caller's record
// in the BBS's user file USERS, a file of 400-byte records. Both must be there before either
// is opened.
#include <cstdint>
#include <cstdio>

#include "door/session/config.h"
#include "door/session/diagnosis.h"
#include "door/session/door_session.h"
#include "door/session/drop_file_parts.h"
#include "door/session/drop_files.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

// The log line beside "USERS not found!". A BBS may write a user file of its own beside
// PCBOARD.SYS, USERS.SYS, that is not the USERS the door reads: such a BBS writes other drop
// files too, and the line names the types that read them.
void logUsersProblem() {
    DosSearchRec found;
    if (dosFindFirst(dropFilePath("USERS.SYS"), 0, found) != dosOk) {
        logDropFileProblem("USERS", true);
        return;
    }
    static char file[doorPathTextCapacity];
    doorPathWithHost(dropFilePath("USERS"), file, sizeof file);
    Text beside = dropFilePath(textView(found.name));
    static char besideFile[doorPathTextCapacity];
    doorPathWithHost(beside, besideFile, sizeof besideFile);
    static char line[doorDiagnosisCapacity];
    std::snprintf(line, sizeof line,
                  "drop file %s: missing, but %s stands beside it: the BBS writes a user file of its own, not the "
                  "USERS that BBS type PCB reads; a BBS that does (Synchronet) writes other drop files too: choose "
                  "DOOR.SYS in its door settings with GAP on configuration line 1 (or DOOR32.SYS with DOOR32, "
                  "SFDOORS.DAT with SF, DORINFO1.DEF with RBBS, CALLINFO.BBS with WC)",
                  file, besideFile);
    programLog(line);
}

// Bytes [offset, offset + size) of a fixed record as a text, blanks removed at both ends.
Text recordText(const uint8_t* record, int offset, int size) {
    Text text;
    textAppend(text, std::string_view(reinterpret_cast<const char*>(record) + offset, static_cast<size_t>(size)));
    trimBlanks(text);
    return text;
}

int16_t recordInt16(const uint8_t* record, int offset) {
    return static_cast<int16_t>(static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8)));
}

}  // namespace

void readPcboardSys() {
    DropFileNames pcboardNames = namesOf("pcboard.sys", "pcboard.sys", "PCBOARD.SYS");
    std::string_view pcboardName = textView(pcboardNames.open);
    // Both files must be there before either is opened.
    if (!dropFileExists(dropFilePath(pcboardName))) {
        logDropFileProblem(pcboardName, true);
        dropFileError("ERROR: ", textView(messageText(pcboardNames.message, " not found!")));
    }
    if (!dropFileExists(dropFilePath("USERS"))) {
        logUsersProblem();
        dropFileError("ERROR: ", "USERS not found!");
    }

    doorLogCaseTwins("drop file", dropFilePath(pcboardName));
    doorLogCaseTwins("drop file", dropFilePath("users"));
    static uint8_t pcboard[128];
    RecordFile file;
    if (recordOpen(file, dropFilePath(pcboardName), sizeof pcboard, false) != dosOk) {
        logDropFileProblem(pcboardName, false);
        dropFileError("ERROR opening file:  ", textView(messageText(pcboardNames.message, "!")));
    }
    int16_t status = recordRead(file, pcboard);
    dosKeepFirstError(status, recordClose(file));
    if (status != dosOk) {
        logDropFileLine(pcboardName, "it is shorter than its record of 128 bytes");
        dropFileError("ERROR reading from file: ", textView(messageText(pcboardNames.message, "!")));
    }

    static uint8_t user[400];
    if (recordOpen(file, dropFilePath("users"), sizeof user, false) != dosOk) {
        logDropFileProblem("users", false);
        dropFileError("ERROR opening file:  ", "USERS!");
    }
    // The caller's record number counts from 1; 0, a negative number or one past the end
    // leaves no whole record to read.
    int32_t recordNumber = recordInt16(pcboard, 23);
    status = recordSeek(file, recordNumber - 1);
    if (status == dosOk) status = recordRead(file, user);
    dosKeepFirstError(status, recordClose(file));
    if (status != dosOk) {
        static char rest[128];
        std::snprintf(rest, sizeof rest,
                      "it has no whole record %d of 400 bytes, the caller's record that PCBOARD.SYS names",
                      recordNumber);
        logDropFileLine("users", rest);
        dropFileError("ERROR reading from file: ", "USERS!");
    }

    doorSession.comPort = static_cast<int16_t>(pcboard[125] - '0');  // a blank gives no port
    int32_t rate = 0;
    if (!textToNumber(textView(recordText(pcboard, 18, 5)), rate)) rate = 0;  // "LOCAL" and the like
    doorSession.baudRate = rate;
    doorSession.userName = recordText(pcboard, 84, 25);
    doorSession.userLocation = recordText(user, 25, 24);
    doorSession.ansiEnabled = pcboard[11] == 'Y';
    doorSession.securityLevel = user[107];
    doorSession.timeLimitMinutes = recordInt16(pcboard, 109);
    doorSession.userPhone = recordText(user, 61, 13);
}
