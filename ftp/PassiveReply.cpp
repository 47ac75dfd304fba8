// The port of a passive-mode reply.
#include "ftp/PassiveReply.h"

#include <cstddef>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Up to maxDigits digits at text[i]; advances i. Nothing when there is no digit or too many.
std::optional<unsigned long> Number(std::string_view text, std::size_t& i, std::size_t maxDigits)
{
    unsigned long value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
        if (digits == maxDigits)
            return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<unsigned short> ParseEpsvReply(std::string_view text)
{
    if (text.size() < 4 || text.substr(0, 4) != "229 ")
        return std::nullopt;
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos || open + 4 >= text.size())
        return std::nullopt;
    // RFC 2428: any printable character but a digit may delimit, "|" by default.
    const char d = text[open + 1];
    if (d < 33 || d > 126 || IsDigit(d) || text[open + 2] != d || text[open + 3] != d)
        return std::nullopt;
    std::size_t i = open + 4;
    const std::optional<unsigned long> port = Number(text, i, 5);
    if (!port || *port == 0 || *port > 65535 || i + 1 >= text.size() || text[i] != d || text[i + 1] != ')')
        return std::nullopt;
    return static_cast<unsigned short>(*port);
}

std::optional<unsigned short> ParsePasvReply(std::string_view text)
{
    if (text.size() < 4 || text.substr(0, 4) != "227 ")
        return std::nullopt;
    // RFC 1123 leaves the form open: the numbers start at the first digit after the code.
    std::size_t i = 4;
    while (i < text.size() && !IsDigit(text[i]))
        ++i;
    unsigned long numbers[6] = {};
    for (int n = 0; n < 6; ++n) {
        const std::optional<unsigned long> value = Number(text, i, 3);
        if (!value || *value > 255)
            return std::nullopt;
        numbers[n] = *value;
        if (n < 5) {
            if (i >= text.size() || text[i] != ',')
                return std::nullopt;
            ++i;
        }
    }
    // A seventh number or a digit run straight after the sixth is not this form.
    if (i < text.size() && (text[i] == ',' || IsDigit(text[i])))
        return std::nullopt;
    const unsigned long port = numbers[4] * 256 + numbers[5];
    if (port == 0)
        return std::nullopt;
    return static_cast<unsigned short>(port);
}
