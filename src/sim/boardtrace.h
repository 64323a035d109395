// The switch's board trace. Switched on, the switch prints on its console one line for each
// message between its main processor and a board: commands to the board ("-"), events from
// it ("P": hook, keys, dial digits, rings), internal messages ("I") and timer expiries
// ("T"), ISDN messages of the BRIB and PRIB:
//
//   "<ticks> <K>:<slot> <length>  <code> <p1> <p2>  <state>\r\n"   (fields in hex)
//
// Slots are numbered as the main processor numbers them: slot 0 is the MPB itself, the
// boards of the database header's board data follow in the model's own order. The lines
// follow a few scripted calls per board, one board after the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tpx::sim {

struct TraceBoard {
    int slot = 0;
    std::uint8_t type = 0;
    std::uint8_t kind = 0;
};

// The boards of a switch of `model` whose basic header is `header`, by slot; boards that
// exchange no traced messages (and empty slots) are left out.
std::vector<TraceBoard> traceBoards(int model, ByteView header);

class BoardTraceScript {
public:
    BoardTraceScript(std::vector<TraceBoard> boards, std::uint32_t seed);
    // The next trace line with its CR LF; empty when there is no board to trace.
    std::string nextLine();
    bool empty() const { return boards_.empty(); }

private:
    std::vector<TraceBoard> boards_;
    std::size_t board_ = 0;  // the board whose call runs
    std::size_t step_ = 0;   // the step of its call
    std::uint32_t ticks_;
    std::uint32_t random_;
    std::uint8_t key_ = 0;  // the dial key pressed last (released next)
};

}  // namespace tpx::sim
