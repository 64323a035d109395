// Board trace decoding. When the switch runs a board trace it prints one line of hex fields
// for every message between its main processor and a board:
//
//   <digits> <K>:<slot> <length>  <code> <p1> <p2>  <state> ...
//   p        p+1 p+3    p+6       p+10   p+13 p+16  p+20
//
// p is the first blank after the leading digits; K is "-" (command to the board), "P"
// (event from the board), "I" (internal message) or "T" (timer expiry). With the board type
// of the slot (the slot table) a line gets a short description such as " < Off-Hook in
// STA_IDLE", which the terminal shows at the end of the line.
//
// Codes beyond the name tables give no description, with two exceptions where the rest of
// the line is still worth reading: a state beyond the station or line state names shows as
// "STA_0x4E" or "COL_0x39", and a DTMF digit above 15 as "DTMF-0x1F". The event names that
// stand alone (the MISB board's "Alarm", the DVIB board's "Memory-Full", "Abnormal-Msg" and
// "Play-End") get the same " < " in front as every other description, so that they are not
// glued to the last hex field.
#pragma once

#include <string>
#include <string_view>

#include "tpxadmin/transfer/userfile.h"

namespace tpx::admin {

// The description of one trace line (without its line end), or an empty text when the line
// is not a trace line of a board the table names. Never reads beyond the line: a field
// that runs past its end reads as 0.
std::string decodeTraceLine(std::string_view line, const BoardTable& table);

// The terminal's filter: text on its way to the terminal view and the log, with each trace
// line's description inserted before the CR that ends it. A line may come in several
// pieces; the part seen so far is kept until its CR (an LF drops it).
class TraceFilter {
public:
    // Longer lines are not trace lines; only their beginning is kept.
    static constexpr std::size_t kMaxLine = 512;

    std::string filter(std::string_view text, const BoardTable& table);
    void reset() { line_.clear(); }
    // The incomplete line carried to the next piece.
    const std::string& pending() const { return line_; }

private:
    std::string line_;
};

// A captured trace read back (a log file, a terminal capture): lines ended by CR, LF or
// CR LF, in any pieces. Every line comes out with its description at its end and an LF;
// a line that already ends with its description (a log written with decoding on) comes out
// as it was.
class TraceFileDecoder {
public:
    explicit TraceFileDecoder(const BoardTable& table) : table_(table) {}

    // The decoded lines completed by `chunk`.
    std::string feed(std::string_view chunk);
    // The last line when the input did not end with a line end.
    std::string finish();

private:
    void endLine(std::string& out);

    BoardTable table_;
    std::string line_;      // the line so far, up to TraceFilter::kMaxLine characters
    bool whole_ = true;     // line_ holds the whole line
    bool afterCr_ = false;  // an LF right after a CR ends nothing
};

}  // namespace tpx::admin
