// Line-end conversion for ASCII uploads.
#include "ftp/LineEnds.h"

std::string ToUnixLineEnds(std::string_view chunk, bool& bPendingCR)
{
    std::string out;
    // At most one byte more than the chunk: a CR held from the previous chunk that turns out not
    // to begin CR LF.
    out.reserve(chunk.size() + 1);
    for (char c : chunk) {
        if (bPendingCR) {
            bPendingCR = false;
            if (c == '\n') {
                out += '\n';
                continue;
            }
            out += '\r';
        }
        // A CR is held until the next byte shows whether CR LF follows; a CR at the chunk's end
        // stays pending.
        if (c == '\r')
            bPendingCR = true;
        else
            out += c;
    }
    return out;
}
