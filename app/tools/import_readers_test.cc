/*
 * Runs CSV and JSON texts from memory through the import readers and compares the rows and the
 * stop message with ones written by hand. Each text goes to readAll, which puts it in source,
 * starts a line scan whose fill function copies from there, and turns rows into strings until the
 * reader answers end or stop. The text and the read position are globals shared with the fill
 * function, so one read must be over before the next begins.
 */
#include "app/tools/import_readers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/scripted/scripted.h"

namespace {

std::string source;
size_t sourceAt = 0;

int16_t fillFromSource(LineScan&, char* into, size_t count, size_t& got) {
    // A call gives at most 5000 bytes, far less than the 65,536-byte block, so the longer texts
    // arrive in several pieces. sourceAt never passes the end of source, so the subtraction cannot
    // wrap; when all is read, got is 0 with the result still 0.
    got = std::min({count, size_t{5000}, source.size() - sourceAt});
    std::memcpy(into, source.data() + sourceAt, got);
    sourceAt += got;
    return 0;
}

// A row as the test writes it: the line, then name, phone, software, baud, open24h (or the
// fault's words), "Y"/"N" appended for a JSON true or false.
using Row = std::vector<std::string>;

// Both members can be filled: rows read before a stop stay in rows, as with the JSON text that is
// cut off after one good board.
struct Read {
    std::vector<Row> rows;
    std::string stop;  // "line L, column C: why", or "" when the file was read to its end
};

Read readAll(ImportFormat format, const std::string& text) {
    source = text;
    sourceAt = 0;
    static char block[1 << 16];
    LineScan scan;
    lineScanStart(scan, block, sizeof block, fillFromSource);
    ImportStop stop;
    ImportRow row;
    Read out;
    ImportStep step = importStart(scan, format, stop);
    // The first comparison keeps importNextRow from being called when the header or opening
    // bracket was refused. The same row is handed in each time, so a reader that left old fields
    // in it would show up here.
    while (step == ImportStep::row && (step = importNextRow(row, stop)) == ImportStep::row) {
        Row r{std::to_string(row.lineNumber)};
        if (row.fault != RowFault::none) {
            // A malformed row is compared by its line and the fault's words alone; its fields are
            // left out.
            r.push_back(std::string(textView(rowFaultText(row))));
        } else {
            for (const Text& field : row.fields) r.push_back(std::string(textView(field)));
            // open24h is the last field, so back() is its text. A JSON true leaves that text empty
            // and gives "Y"; a CSV "Y" comes as the text itself, with allDayGiven false.
            if (row.allDayGiven) r.back() += row.allDay ? "Y" : "N";
        }
        out.rows.push_back(r);
    }
    if (step == ImportStep::stop)
        out.stop = "line " + std::to_string(stop.lineNumber) + ", column " + std::to_string(stop.column) + ": " +
                   std::string(textView(stop.why));
    return out;
}

class ImportReaders : public testing::Test {
protected:
    void SetUp() override { scriptReset(); }
};

struct Case {
    const char* name;
    std::string text;
    std::vector<Row> rows;
    std::string stop;
};

// The trace puts the case's name in a failure message. Both checks are EXPECTs, so a wrong row
// does not hide a wrong stop, nor end the run of cases.
void check(ImportFormat format, const Case& c) {
    SCOPED_TRACE(c.name);
    Read got = readAll(format, c.text);
    EXPECT_EQ(got.rows, c.rows);
    EXPECT_EQ(got.stop, c.stop);
}

TEST_F(ImportReaders, Csv) {
    const std::string header = "name,phone,software,baud,open24h\r\n";
    const std::string longRecord = header + "Long," + std::string(70000, '9') + ",x,1,Y\r\n";
    const Case cases[] = {
        {"a row",
         header + "Alpha,555 123 4567,Mystic,14400,Y\r\n",
         {{"2", "Alpha", "555 123 4567", "Mystic", "14400", "Y"}},
         ""},
        {"columns in any order, case and blanks around the names",
         " Phone ,NAME,extra\nx,y,z\n",
         {{"2", "y", "x", "", "", ""}},
         ""},
        {"a spreadsheet's byte-order mark", "\xEF\xBB\xBFname,phone\nA,1\n", {{"2", "A", "1", "", "", ""}}, ""},
        {"quotes keep commas, quotes and line ends",
         "name,phone\n\"a,b\"\"c\r\nd\",5\nnext,6\n",
         {{"2", "a,b\"c\r\nd", "5", "", "", ""}, {"4", "next", "6", "", "", ""}},
         ""},
        {"blank lines are passed over; a last line without its end counts",
         "name,phone\r\n\r\n\r\nA,1",
         {{"4", "A", "1", "", "", ""}},
         ""},
        {"malformed rows are told and reading goes on",
         "name,phone\nBad \"quote,1\n\"closed\"x,2\nShort\nGood,3\n\"open,4\n",
         {{"2", "a quote inside a field that is not quoted"},
          {"3", "text after a quoted field"},
          {"4", "it has 1 fields, the first row 2"},
          {"5", "Good", "3", "", "", ""},
          {"6", "a quoted field has no closing quote"}},
         ""},
        {"a header without name and phone",
         "title,number\nA,1\n",
         {},
         "line 1, column 1: the first row must name the columns name,phone,software,baud,open24h"},
        {"an empty file",
         "",
         {},
         "line 1, column 1: the first row must name the columns name,phone,software,baud,open24h"},
        {"a record past the bound", longRecord, {}, "line 2, column 65537: a record longer than 65,536 bytes"},
        {"a Ctrl-Z ends the file",
         "name,phone\nA,1\n\x1a"
         "B,2\n",
         {{"2", "A", "1", "", "", ""}},
         ""},
    };
    for (const Case& c : cases) check(ImportFormat::csv, c);
}

TEST_F(ImportReaders, CsvHeaderOfNothingButZerosEnds) {
    // As /dev/zero would give it: one line without end, refused at the bound.
    Read got = readAll(ImportFormat::csv, std::string(200000, '\0'));
    // The text is about three times the scan's block and has no line end, so this shows that the
    // bound holds without one being found.
    EXPECT_EQ(got.stop, "line 1, column 65537: a record longer than 65,536 bytes");
}

TEST_F(ImportReaders, JsonStrictly) {
    // The columns depend on how the reader met the bad byte. One it only looked at gives its own
    // column: the 1 of 01 is at 12. One it had already taken gives the next: the lone 0xFF is at
    // 12 and told as 13. The surrogate's three bytes, 12 to 14, are all taken before they are
    // refused, hence 15.
    const Case cases[] = {
        {"an array of boards",
         "[\n {\"name\": \"A\", \"phone\": \"1\", \"baud\": 14400, \"open24h\": true, \"other\": [1, {\"x\": null}]},\n"
         " {\"name\": \"B\\u00e9\\ud83d\\ude00\", \"phone\": \"2\", \"software\": null, \"open24h\": false}\n]\n",
         {{"2", "A", "1", "", "14400", "Y"}, {"3", "B\xC3\xA9\xF0\x9F\x98\x80", "2", "", "", "N"}},
         ""},
        {"numbers of the grammar",
         "[{\"baud\": -0.5e+3}, {\"baud\": 0}, {\"baud\": 10E2}]",
         {{"1", "", "", "", "-0.5e+3", ""}, {"1", "", "", "", "0", ""}, {"1", "", "", "", "10E2", ""}},
         ""},
        {"half a surrogate pair stands for nothing",
         "[{\"name\": \"\\ud800x\"}]",
         {{"1", "\xEF\xBF\xBDx", "", "", "", ""}},
         ""},
        {"an element that is not an object, a field that is not a text",
         "[1, {\"name\": [\"x\"]}, {\"name\": \"ok\", \"phone\": \"3\"}]",
         {{"1", "not an object"}, {"1", "name is not a text"}, {"1", "ok", "3", "", "", ""}},
         ""},
        {"an empty array", " [ ] \n", {}, ""},
        {"arithmetic is no number", "[{\"baud\":1-2+3e.e}]", {}, "line 1, column 12: a missing ',' between keys"},
        {"a leading zero", "[{\"baud\": 01}]", {}, "line 1, column 12: a number with a leading zero"},
        {"a point without digits",
         "[{\"baud\": 1.}]",
         {},
         "line 1, column 13: a number without digits after its point"},
        {"an exponent without digits",
         "[{\"baud\": 1e+}]",
         {},
         "line 1, column 14: a number without digits in its exponent"},
        {"a plus in front", "[{\"baud\": +1}]", {}, "line 1, column 11: an unexpected character"},
        {"a byte that is no UTF-8", "[{\"name\": \"\xFF\"}]", {}, "line 1, column 13: invalid UTF-8"},
        {"an overlong form", "[{\"name\": \"\xC0\xAF\"}]", {}, "line 1, column 13: invalid UTF-8"},
        {"a surrogate in UTF-8", "[{\"name\": \"\xED\xA0\x80\"}]", {}, "line 1, column 15: invalid UTF-8"},
        {"a cut-short sequence", "[{\"name\": \"\xE2\x82\"}]", {}, "line 1, column 14: invalid UTF-8"},
        {"a control character in a string",
         "[{\"name\": \"a\tb\"}]",
         {},
         "line 1, column 14: a control character inside a string"},
        {"a word that is not one",
         "[{\"open24h\": tru}]",
         {},
         "line 1, column 18: a word that is not true, false or null"},
        {"a comma before the end", "[{},\n]", {{"1", "", "", "", "", ""}}, "line 2, column 1: an unexpected character"},
        {"text after the array", "[]\nx", {}, "line 2, column 1: text after the array"},
        {"not an array", "{\"name\": \"A\"}", {}, "line 1, column 2: the file is not an array of boards"},
        {"cut off",
         "[\n {\"name\": \"Fine\", \"phone\": \"5\"},\n {\"name\": \"Cut\", \"phone\": \n",
         {{"2", "Fine", "5", "", "", ""}},
         "line 4, column 1: the file ends before a value"},
        {"nested too deep",
         "[" + std::string(70, '[') + std::string(70, ']') + "]",
         {},
         "line 1, column 67: nested too deep"},
    };
    for (const Case& c : cases) check(ImportFormat::json, c);
}

}  // namespace
