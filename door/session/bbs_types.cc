// The one table of BBS types.
#include "door/session/bbs_types.h"

#include "door/session/config.h"
#include "door/session/drop_files.h"

const BbsType bbsTypes[bbsTypeCount] = {
    {"GAP", "DOOR.SYS", readDoorSys, "DOOR.SYS"},
    {"PCB", "PCBOARD.SYS", readPcboardSys, "PCBOARD.SYS and USERS"},
    {"SF", "SFDOORS.DAT", readSfdoorsDat, "SFDOORS.DAT"},
    {"RBBS", "DORINFO1.DEF", readDorinfo1Def, "DORINFO1.DEF"},
    {"WC", "CALLINFO.BBS", readCallinfoBbs, "CALLINFO.BBS"},
    {"TRITEL", "TRITEL.SYS", readTritelSys, "TRITEL.SYS"},
    {"DOOR32", "DOOR32.SYS", readDoor32Sys, "DOOR32.SYS"},
};

const BbsType* bbsTypeFind(std::string_view keyword) {
    for (const BbsType& type : bbsTypes)
        if (keyword == type.keyword) return &type;
    return nullptr;
}

const BbsType* bbsTypeOfLine(const Text& typeLine) { return bbsTypeFind(textView(doorUpperCase(typeLine))); }

// The list is built on the first call and kept in static storage, so the returned view stays
// valid. Seven keywords take 26 characters and six separators 12, which makes 38; a longer table
// must still fit the 64.
std::string_view bbsTypeKeywords() {
    static char list[64];
    static size_t length = 0;
    if (length == 0) {
        for (const BbsType& type : bbsTypes) {
            if (length > 0) {
                list[length++] = ',';
                list[length++] = ' ';
            }
            for (char c : type.keyword) list[length++] = c;
        }
    }
    return {list, length};
}
