#pragma once
// The BBS types the door reads: each one's keyword on configuration line 1, its drop file,
// the reader of that file and the words the diagnoses use for it. The configuration reader's
// dispatch, the start-up diagnoses and the check all read this one table.

#include <string_view>

#include "platform/pc/text.h"

/// One BBS type.
struct BbsType {
    std::string_view keyword;   // configuration line 1, upper-cased ("GAP")
    std::string_view dropFile;  // the drop file as the messages name it ("DOOR.SYS")
    void (*reader)();           // reads it into the session, or ends the program with its message
    std::string_view reads;     // what the reader reads, in the diagnoses' words ("PCBOARD.SYS and USERS")
};

constexpr int bbsTypeCount = 7;
/// Every type, in the order the diagnoses list them.
extern const BbsType bbsTypes[bbsTypeCount];

/// The type whose keyword is `keyword` exactly (upper case, no blanks); nullptr for none.
const BbsType* bbsTypeFind(std::string_view keyword);
/// The type of configuration line 1 as the door takes it (upper-cased, whole); nullptr for none.
const BbsType* bbsTypeOfLine(const Text& typeLine);
/// "GAP, PCB, SF, RBBS, WC, TRITEL, DOOR32": every keyword in the table's order.
std::string_view bbsTypeKeywords();
