#pragma once
// The readers of import files: CSV (RFC 4180, a first row naming the columns) and JSON (RFC
// 8259, strictly: an array of objects), over the lines of a DOS text (line_scan.h), one row
// at a time, within stated bounds.

#include <cstdint>
#include <string_view>

#include "platform/pc/line_scan.h"
#include "platform/pc/text.h"

/// The longest CSV record (its line ends inside quotes included) and the longest JSON string
/// or number, in bytes; what is longer ends the import (nothing added).
constexpr int64_t importRecordLimit = 65536;
/// How deep JSON arrays and objects may nest.
constexpr int importDepthLimit = 64;

enum class ImportFormat : uint8_t { csv, json };

/// The fields a row names, in this order.
enum ImportField : uint8_t { importName, importPhone, importSoftware, importBaud, importOpen24h, importFields };
extern const std::string_view importFieldNames[importFields];

/// Why a row is skipped as malformed (with the numbers the words need).
enum class RowFault : uint8_t {
    none,
    openQuote,   // a quoted field has no closing quote
    afterQuote,  // text after a quoted field
    strayQuote,  // a quote inside a field that is not quoted
    fieldCount,  // it has `count` fields, the first row `expected`
    notObject,   // a JSON element that is not an object
    notText,     // field `count` is an array or an object
};

/// A row of the file, whatever its format: the fields as UTF-8, the first 255 bytes of each.
struct ImportRow {
    Text fields[importFields];
    bool allDayGiven = false;
    bool allDay = false;  // JSON's true and false for open24h
    int64_t lineNumber = 0;
    RowFault fault = RowFault::none;
    int32_t count = 0;
    int32_t expected = 0;
};

/// The words for a row's fault ("a quote inside a field that is not quoted").
Text rowFaultText(const ImportRow& row);

/// Where reading stopped for good: the line and column, and why; a file that is not of its
/// format, or passes a bound, adds nothing.
struct ImportStop {
    int64_t lineNumber = 0;
    int64_t column = 0;
    Text why;
};

enum class ImportStep : uint8_t { row, end, stop };

/// Starts reading the text scan gives (a byte-order mark passed over): the CSV header, or the
/// JSON array's opening bracket.
ImportStep importStart(LineScan& scan, ImportFormat format, ImportStop& stop);
/// The next row: row, end (the file is read and every row checked), or stop.
ImportStep importNextRow(ImportRow& row, ImportStop& stop);
