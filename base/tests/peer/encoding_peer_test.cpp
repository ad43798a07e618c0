// The legacy text encodings checked against an independent implementation of
// the same revision of the encodings: Debian's node-text-encoding, run by node
// with its legacy encoders enabled. Both decode (lossy and strict) and encode
// the same generated inputs: random bytes, every two-, three- and four-byte
// sequence, runs of malformed fragments and random texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "base/ascii.hpp"
#include "base/encoding.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"

using base::Byte;
using base::Bytes;
using base::ByteView;
using base::encoding::Encoding;
namespace enc = base::encoding;

namespace {

const char* const library = "/usr/share/nodejs/text-encoding";

// Reads "<op> <label> <hex>" lines; writes one line each: the hex of the
// result (UTF-8 for decoding) or "!" and the refused code point.
const char* const oracle_script = R"(const te = require(process.argv[2]);
const fs = require('fs');
const out = [];
for (const line of fs.readFileSync(process.argv[3], 'latin1').split('\n')) {
  if (!line) continue;
  const [op, label, hex] = line.split(' ');
  const data = Buffer.from(hex || '', 'hex');
  try {
    if (op === 'E') {
      const e = new te.TextEncoder(label, {NONSTANDARD_allowLegacyEncoding: true});
      out.push(Buffer.from(e.encode(data.toString('utf8'))).toString('hex'));
    } else {
      const d = new te.TextDecoder(label, {fatal: op === 'S', ignoreBOM: true});
      out.push(Buffer.from(d.decode(data), 'utf8').toString('hex'));
    }
  } catch (e) {
    const m = /code point (\d+)/.exec(e.message);
    out.push('!' + (m ? m[1] : ''));
  }
}
fs.writeFileSync(process.argv[4], out.join('\n') + '\n');
)";

std::string hex(ByteView b) { return base::to_hex(b); }

// The label the library knows the encoding by. Its "ISO-8859-8-I" fails to
// find its index; the encoding shares the ISO-8859-8 decoder.
std::string label(Encoding e) {
    if (e == Encoding::Iso8859_8I) return "iso-8859-8";
    return base::ascii::to_lower(enc::name(e));
}

bool multi_byte(Encoding e) {
    return e >= Encoding::Gbk && e <= Encoding::EucKr;
}

struct Case {
    char op;  // 'D' lossy decode, 'S' strict decode, 'E' encode
    Encoding e;
    Bytes data;
};

class Inputs {
public:
    explicit Inputs(Encoding e) : e_(e), rng_(0x5EED + static_cast<unsigned>(e)) {}

    void decode(Bytes b) {
        cases.push_back({'D', e_, b});
        cases.push_back({'S', e_, std::move(b)});
    }
    void encode(const std::string& text) { cases.push_back({'E', e_, base::to_bytes(text)}); }

    void random_bytes() {
        for (int i = 0; i < 150; ++i) {
            Bytes b(rng_() % 48);
            for (Byte& x : b) x = static_cast<Byte>(rng_());
            decode(std::move(b));
        }
        // Bytes that are more likely to form sequences.
        static const Byte ascii[] = {0x1B, 0x0E, 0x0F, 0x24, 0x28, 0x42, 0x4A, 0x49, 0x40, 0x30, 0x39, 0x41, 0x5C, 0x7E};
        for (int i = 0; i < 150; ++i) {
            Bytes b(rng_() % 32);
            for (Byte& x : b) x = rng_() % 3 == 0 ? ascii[rng_() % std::size(ascii)] : static_cast<Byte>(0x80 | rng_());
            decode(std::move(b));
        }
    }

    // Every sequence of the encoding's lead and trail bytes.
    void every_sequence() {
        if (!multi_byte(e_)) {
            Bytes all(256);
            for (unsigned i = 0; i < 256; ++i) all[i] = static_cast<Byte>(i);
            decode(all);
            return;
        }
        if (e_ == Encoding::Iso2022Jp) {
            for (unsigned lead = 0x21; lead <= 0x7E; ++lead) {
                Bytes b = {0x1B, 0x24, 0x42};
                for (unsigned t = 0x21; t <= 0x7E; ++t) {
                    b.push_back(static_cast<Byte>(lead));
                    b.push_back(static_cast<Byte>(t));
                }
                b.insert(b.end(), {0x1B, 0x28, 0x42});
                decode(std::move(b));
            }
            for (Byte mode : {0x42, 0x4A, 0x49}) {
                Bytes b = {0x1B, 0x28, mode};
                for (unsigned i = 0; i < 256; ++i) b.push_back(static_cast<Byte>(i));
                decode(std::move(b));
            }
            return;
        }
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
            Bytes b;
            for (unsigned t = 0; t < 256; ++t) b.insert(b.end(), {static_cast<Byte>(lead), static_cast<Byte>(t), 0x20});
            decode(std::move(b));
        }
        if (e_ == Encoding::EucJp) {
            for (unsigned lead = 0xA1; lead <= 0xFE; ++lead) {
                Bytes b;
                for (unsigned t = 0xA0; t <= 0xFF; ++t) b.insert(b.end(), {0x8F, static_cast<Byte>(lead), static_cast<Byte>(t), 0x20});
                decode(std::move(b));
            }
        }
        if (e_ == Encoding::Gb18030 || e_ == Encoding::Gbk) {
            auto four = [](std::uint32_t p, Bytes& b) {
                b.insert(b.end(), {static_cast<Byte>(p / 12600 + 0x81), static_cast<Byte>(p / 1260 % 10 + 0x30),
                                   static_cast<Byte>(p / 10 % 126 + 0x81), static_cast<Byte>(p % 10 + 0x30)});
            };
            for (std::uint32_t start = 0; start < 39600; start += 1200) {
                Bytes b;
                for (std::uint32_t p = start; p < start + 1200; ++p) four(p, b);
                decode(std::move(b));
            }
            Bytes b;
            for (std::uint32_t p = 188000; p < 1240000; p += 997) four(p, b);
            four(1237575, b);
            four(1237576, b);
            decode(std::move(b));
        }
    }

    // Runs of fragments: whole sequences, their first bytes, stray bytes and
    // escape sequences.
    void malformed(const std::vector<Bytes>& valid) {
        static const std::vector<Bytes> escapes = {{0x1B}, {0x1B, 0x24}, {0x1B, 0x28}, {0x1B, 0x24, 0x42},
                                                   {0x1B, 0x24, 0x40}, {0x1B, 0x28, 0x42}, {0x1B, 0x28, 0x4A},
                                                   {0x1B, 0x28, 0x49}, {0x0E}, {0x0A}};
        for (int i = 0; i < 300; ++i) {
            Bytes b;
            int parts = 1 + static_cast<int>(rng_() % 8);
            for (int k = 0; k < parts; ++k) {
                switch (rng_() % 5) {
                    case 0:
                    case 1: {
                        const Bytes& v = valid[rng_() % valid.size()];
                        std::size_t take = rng_() % 3 == 0 ? rng_() % v.size() : v.size();
                        b.insert(b.end(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(take));
                        break;
                    }
                    case 2: {
                        const Bytes& x = escapes[rng_() % escapes.size()];
                        b.insert(b.end(), x.begin(), x.end());
                        break;
                    }
                    case 3:
                        b.push_back(static_cast<Byte>(0x30 + rng_() % 16));
                        break;
                    default:
                        b.push_back(static_cast<Byte>(rng_()));
                }
            }
            decode(std::move(b));
        }
    }

    void random_texts(const std::vector<char32_t>& repertoire) {
        static const char32_t specials[] = {0x00A5, 0x203E, 0x2212, 0xFF0D, 0xFF61, 0xFF9F, 0xE5E5, 0xE7C7,
                                            0x0080, 0x20AC, 0xE000, 0xFEFF, 0x000E, 0x000F, 0x001B, 0x5C,
                                            0x7E,   0x2550, 0x5341, 0x3000, 0xFFFD, 0x10FFFF};
        for (int i = 0; i < 300; ++i) {
            std::string text;
            int n = static_cast<int>(rng_() % 20);
            for (int k = 0; k < n; ++k) {
                char32_t c;
                unsigned pick = rng_() % 20;
                if (pick < 6)
                    c = rng_() % 0x80;
                else if (pick < 14 && !repertoire.empty())
                    c = repertoire[rng_() % repertoire.size()];
                else if (pick < 17)
                    c = specials[rng_() % std::size(specials)];
                else if (pick < 19)
                    c = 0x80 + rng_() % (0xD800 - 0x80);
                else
                    c = 0x10000 + rng_() % 0x100000;
                base::utf8::append(text, c);
            }
            encode(text);
        }
    }

    std::vector<Case> cases;

private:
    Encoding e_;
    std::mt19937 rng_;
};

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = ::pclose(p);
    return status == 0 ? std::string() : out;
}

// Where `text` (hex) has its first U+FFFD, or npos.
std::size_t first_replacement(const std::string& text) {
    for (std::size_t i = 0; i + 6 <= text.size(); i += 2)
        if (text.compare(i, 6, "efbfbd") == 0) return i;
    return std::string::npos;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The library follows older rules in a few places. A difference is accepted
// only when it is one of these, and the rule's name is returned; otherwise "".
std::string known_difference(const Case& c, const std::string& ours, const std::string& theirs) {
    if (c.op == 'E') {
        auto refused = [&](const std::string& r) { return r.starts_with('!') ? std::stoul(r.substr(1)) : 0ul; };
        // Its ISO-2022-JP encoder lacks the half-width katakana mapping and
        // refuses U+FF61 to U+FF9F.
        if (c.e == Encoding::Iso2022Jp && refused(theirs) >= 0xFF61 && refused(theirs) <= 0xFF9F)
            return "ISO-2022-JP encoder refuses half-width katakana";
        // It reports U+FFFD, where this implementation names the control
        // character ISO-2022-JP cannot carry.
        if (c.e == Encoding::Iso2022Jp && refused(theirs) == 0xFFFD &&
            (refused(ours) == 0x0E || refused(ours) == 0x0F || refused(ours) == 0x1B))
            return "ISO-2022-JP encoder reports U+FFFD for U+000E, U+000F and U+001B";
        // Its Shift_JIS encoder writes 80 3F for a character it cannot encode
        // instead of failing.
        if (c.e == Encoding::ShiftJis && ours.starts_with('!')) {
            auto r = enc::encode(base::as_text(c.data), c.e);
            std::string prefix = hex(enc::encode(base::as_text(c.data).substr(0, r.error().offset), c.e)->bytes);
            if (theirs.starts_with(prefix + "803f")) return "Shift_JIS encoder writes 80 3F instead of failing";
        }
        return "";
    }
    // Its ISO-2022-JP decoder leaves 5C and 7E as ASCII in JIS X 0201 Roman.
    if (c.e == Encoding::Iso2022Jp && replace_all(replace_all(ours, "c2a5", "5c"), "e280be", "7e") == theirs)
        return "ISO-2022-JP decoder reads 5C and 7E as ASCII in Roman";
    // Error recovery: after an error, the library reads again bytes that the
    // decoders here consume, or consumes ASCII bytes read again here:
    //   EUC-KR: an ASCII byte in the trail range after a lead byte is consumed;
    //   EUC-JP: a non-ASCII byte outside A1 to FE after a lead byte is read again;
    //   gb18030, GBK: a four-byte sequence without a character has its last
    //     three bytes read again;
    //   ISO-2022-JP: after a malformed escape sequence it goes on in ASCII
    //     rather than in the mode before the escape.
    // Both sides agree up to the first error, and strict decoding fails alike.
    if (c.op == 'D' && (c.e == Encoding::EucKr || c.e == Encoding::EucJp || c.e == Encoding::Gb18030 ||
                        c.e == Encoding::Gbk || c.e == Encoding::Iso2022Jp)) {
        std::size_t a = first_replacement(ours), b = first_replacement(theirs);
        if (a != std::string::npos && a == b && ours.compare(0, a, theirs, 0, a) == 0 &&
            !enc::decode_strict(c.data, c.e).has_value())
            return std::string("error recovery in ") + std::string(enc::name(c.e));
    }
    return "";
}

}  // namespace

TEST(EncodingPeer, SameResultsAsNodeTextEncoding) {
    if (!std::filesystem::exists(std::string(library) + "/index.js") ||
        (!std::filesystem::exists("/usr/bin/node") && !std::filesystem::exists("/usr/bin/nodejs")))
        GTEST_SKIP() << "node or node-text-encoding is not installed";
    const char* node = std::filesystem::exists("/usr/bin/node") ? "/usr/bin/node" : "/usr/bin/nodejs";

    std::vector<Case> cases;
    for (std::size_t i = 0; i < enc::encoding_count; ++i) {
        auto e = static_cast<Encoding>(i);
        // The library's decoder API refuses the replacement encoding.
        if (e == Encoding::Replacement) continue;
        Inputs in(e);
        in.random_bytes();
        in.every_sequence();
        // Valid sequences and the characters they carry, from the sequences
        // this implementation accepts (the oracle judges them all the same).
        std::vector<Bytes> valid;
        std::vector<char32_t> repertoire;
        for (const Case& c : in.cases) {
            if (c.op != 'D' || c.data.size() < 2 || c.data.size() > 4) continue;
            if (auto text = enc::decode_strict(c.data, e)) {
                valid.push_back(c.data);
                std::size_t pos = 0;
                while (auto cp = base::utf8::next(*text, pos)) repertoire.push_back(*cp);
            }
        }
        for (unsigned lead = 0x80; lead <= 0xFF && multi_byte(e); ++lead)
            for (unsigned t = 0x21; t <= 0xFE; t += 3) {
                Bytes seq = {static_cast<Byte>(lead), static_cast<Byte>(t)};
                if (e == Encoding::Iso2022Jp) seq = {0x1B, 0x24, 0x42, static_cast<Byte>(lead & 0x7F), static_cast<Byte>(t & 0x7F)};
                if (auto text = enc::decode_strict(seq, e)) {
                    valid.push_back(seq);
                    std::size_t pos = 0;
                    while (auto cp = base::utf8::next(*text, pos)) repertoire.push_back(*cp);
                }
            }
        if (valid.empty()) valid.push_back({0x41});
        in.malformed(valid);
        // UTF-16 and replacement encode as UTF-8; the library writes UTF-16 there.
        if (enc::output_encoding(e) == e) in.random_texts(repertoire);
        cases.insert(cases.end(), in.cases.begin(), in.cases.end());
    }

    auto dir = std::filesystem::temp_directory_path() / ("encoding_peer_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string script = (dir / "oracle.js").string(), input = (dir / "in.txt").string(),
                output = (dir / "out.txt").string();
    std::ofstream(script) << oracle_script;
    {
        std::ofstream f(input, std::ios::binary);
        for (const Case& c : cases) f << c.op << ' ' << label(c.e) << ' ' << hex(c.data) << '\n';
    }
    std::string failure = run(std::string(node) + " " + script + " " + library + " " + input + " " + output);
    ASSERT_EQ(failure, "");
    std::vector<std::string> theirs;
    {
        std::ifstream f(output);
        std::string line;
        while (std::getline(f, line)) theirs.push_back(line);
    }
    std::filesystem::remove_all(dir);
    ASSERT_EQ(theirs.size(), cases.size());

    // Differences by operation and encoding, with a few examples each.
    std::map<std::string, std::vector<std::string>> differences;
    std::map<std::string, std::size_t> known;
    std::size_t total = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string ours;
        if (c.op == 'D') {
            ours = hex(base::as_bytes(enc::decode(c.data, c.e)));
        } else if (c.op == 'S') {
            auto r = enc::decode_strict(c.data, c.e);
            ours = r ? hex(base::as_bytes(*r)) : "!";
        } else {
            auto r = enc::encode(base::as_text(c.data), c.e);
            ours = r ? hex(r->bytes) : "!" + std::to_string(static_cast<unsigned long>(r.error().character));
        }
        if (ours == theirs[i]) continue;
        if (std::string rule = known_difference(c, ours, theirs[i]); !rule.empty()) {
            ++known[rule];
            continue;
        }
        ++total;
        differences[std::string(1, c.op) + " " + std::string(enc::name(c.e))].push_back(
            hex(c.data) + "\n    ours:   " + ours + "\n    theirs: " + theirs[i]);
    }
    std::string listing;
    for (const auto& [key, list] : differences) {
        listing += key + ": " + std::to_string(list.size()) + "\n";
        for (std::size_t k = 0; k < list.size() && k < 3; ++k) listing += "  " + list[k] + "\n";
    }
    EXPECT_TRUE(differences.empty()) << total << " of " << cases.size() << " differ:\n" << listing;
    std::printf("%zu cases; known differences of the library:\n", cases.size());
    for (const auto& [rule, n] : known) std::printf("  %s: %zu\n", rule.c_str(), n);
}
