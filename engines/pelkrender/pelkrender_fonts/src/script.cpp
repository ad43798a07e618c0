#include "pelkrender_fonts/script.hpp"

namespace pelkrender_fonts::script {
namespace {

struct Range {
    char32_t first;
    char32_t last;
    Script script;
};

// Tested in order; the first range holding the code point wins.
constexpr Range kRanges[] = {
    {0x0600, 0x06FF, Script::Arabic},   {0x0750, 0x077F, Script::Arabic},
    {0x0870, 0x089F, Script::Arabic},   {0x08A0, 0x08FF, Script::Arabic},
    {0xFB50, 0xFDFF, Script::Arabic},   {0xFE70, 0xFEFF, Script::Arabic},
    {0x1EE00, 0x1EEFF, Script::Arabic},
    {0x0590, 0x05FF, Script::Hebrew},   {0xFB1D, 0xFB4F, Script::Hebrew},
    {0x0900, 0x097F, Script::Devanagari}, {0x1CD0, 0x1CFF, Script::Devanagari},
    {0xA8E0, 0xA8FF, Script::Devanagari},
    {0x0980, 0x09FF, Script::Bengali},  {0x0A00, 0x0A7F, Script::Gurmukhi},
    {0x0A80, 0x0AFF, Script::Gujarati}, {0x0B00, 0x0B7F, Script::Oriya},
    {0x0B80, 0x0BFF, Script::Tamil},    {0x0C00, 0x0C7F, Script::Telugu},
    {0x0C80, 0x0CFF, Script::Kannada},  {0x0D00, 0x0D7F, Script::Malayalam},
    {0x0D80, 0x0DFF, Script::Sinhala},  {0x0E00, 0x0E7F, Script::Thai},
    {0x0530, 0x058F, Script::Armenian}, {0xFB13, 0xFB17, Script::Armenian},
    {0x10A0, 0x10FF, Script::Georgian}, {0x1C90, 0x1CBF, Script::Georgian},
    {0x2D00, 0x2D2F, Script::Georgian},
    {0x25A0, 0x27BF, Script::Symbols},  {0x2B00, 0x2BFF, Script::Symbols},
    {0x1F800, 0x1F8FF, Script::Symbols},
    {0x1F000, 0x1F7FF, Script::Emoji},  {0x1F900, 0x1FAFF, Script::Emoji},
    {0x1100, 0x11FF, Script::Cjk},      {0x2E80, 0x4DBF, Script::Cjk},
    {0x4E00, 0x9FFF, Script::Cjk},      {0xA960, 0xA97F, Script::Cjk},
    {0xAC00, 0xD7FF, Script::Cjk},      {0xF900, 0xFAFF, Script::Cjk},
    {0xFE30, 0xFE4F, Script::Cjk},      {0xFF00, 0xFFEF, Script::Cjk},
    {0x16FE0, 0x18DFF, Script::Cjk},    {0x1AFF0, 0x1B2FF, Script::Cjk},
    {0x20000, 0x323AF, Script::Cjk},
};

}  // namespace

std::optional<Script> of(char32_t cp) {
    for (const Range& r : kRanges) {
        if (cp >= r.first && cp <= r.last) return r.script;
    }
    return std::nullopt;
}

std::string_view name(Script s) { return base::wire::name(s); }

}  // namespace pelkrender_fonts::script
