// Printing the capture: the console's layout rules on the printer's text metrics, with line
// spacing s = height + external leading + height / 4, L = printable height / s - 4 lines a
// page (page 1 takes one more), text at 3 average character widths from the left and the
// first line of a page 2 s from the top.
#pragma once

class QPrinter;

namespace tpx::diag {

class ScreenText;

struct PrintMetrics {
    int lineSpacing = 0;
    int linesPerPage = 0;
    int pages = 0;
};

// The page arithmetic for `screen` on `printer`.
PrintMetrics printMetrics(QPrinter& printer, const ScreenText& screen);
// Prints the pages of the print dialog's range when `useRange` and one was chosen, else all;
// returns how many pages went out (0: the printer could not be started).
int printCapture(QPrinter& printer, const ScreenText& screen, bool useRange);

}  // namespace tpx::diag
