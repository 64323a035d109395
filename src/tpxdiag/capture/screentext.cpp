#include "tpxdiag/capture/screentext.h"

#include <algorithm>

#include "common/sitetext.h"

namespace tpx::diag {

void ScreenText::feed(std::string_view bytes) {
    std::string* cur = &lines_.back();
    for (char c : bytes) {
        switch (c) {
            case '\r':
                lines_.emplace_back();
                cur = &lines_.back();
                break;
            case '\t': cur->append(8, ' '); break;
            case '\n':
            case '\0': break;
            default: cur->push_back(c);
        }
    }
}

void ScreenText::clear() {
    lines_.assign(1, std::string());
}

std::string ScreenText::plainText() const {
    std::string out;
    for (int i = 0; i < lineCount(); ++i) out += line(i) + "\n";
    return out + currentLine();
}

std::string consoleText(std::string_view bytes) {
    ScreenText laid;
    laid.feed(bytes);
    std::string text = laid.plainText();
    for (char& c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) c = ' ';
    return windows1252ToUtf8(text);
}

int printLinesPerPage(int printableHeight, int lineSpacing) {
    if (lineSpacing <= 0) return 1;
    return std::max(1, printableHeight / lineSpacing - 4);
}

int printPageCount(int lineCount, int linesPerPage) {
    const int l = std::max(1, linesPerPage);
    return std::max(1, lineCount / l + (lineCount % l ? 1 : 0));
}

PageLines printPageLines(int page, int linesPerPage) {
    if (page <= 1) return {1, linesPerPage + 1};
    return {(page - 1) * linesPerPage + 2, page * linesPerPage + 1};
}

}  // namespace tpx::diag
